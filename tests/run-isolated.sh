#!/bin/sh
# Runs one test suite with a home folder of its own, emptied first, so that the
# program's settings (test mode keeps them under the home folder) are never the
# user's and never shared with a suite running beside it.
home=$1
shift
rm -rf "$home"
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache exec "$@"
