#!/bin/sh
# Writes the include file of dtuconfig-cli(1) for help2man: its synopsis, and a
# COMMANDS section with one subsection per command, holding the command's own
# -h text as the program prints it (laid out in columns, so kept as it is: no
# filling, no adjusting).
# The commands are read from the program's --help, so the page lists exactly
# the commands the program has.
#   cli-commands.sh PATH-OF-DTUCONFIG-CLI OUTPUT
set -eu
cli=$1
output=$2
# roff: a backslash is written \e, a minus \-, and a line must not start with
# a dot or an apostrophe, which would make it a request.
escape() {
    sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}
{
    # Chinese text has no spaces to stretch: justified lines would open wide
    # gaps at the few spaces there are, and a hyphen breaks an option's name.
    printf '[<DESCRIPTION]\n.ad l\n.nh\n\n'
    printf '[SYNOPSIS]\n.B dtuconfig\\-cli\n\\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n.br\n'
    printf '.B dtuconfig\\-cli\n\\fICOMMAND\\fR \\-h\n.br\n.B dtuconfig\\-cli\n\\-\\-help | \\-\\-version\n\n'
    printf '[COMMANDS]\n'
    # "  name [sub-name] ARGUMENTS   summary": the name is the leading run of
    # lower-case words.
    "$cli" --help |
        sed -n 's/^  \([a-z][a-z-]*\( [a-z][a-z-]*\)*\)\( .*\)\{0,1\}$/\1/p' |
        while read -r name; do
            # shellcheck disable=SC2086 # a name of two words is two arguments
            text=$("$cli" $name -h)
            printf '.SS "%s"\n.nf\n' "$(printf '%s' "$name" | escape)"
            printf '%s\n' "$text" | escape
            printf '.fi\n'
        done
} >"$output.tmp"
mv "$output.tmp" "$output"
