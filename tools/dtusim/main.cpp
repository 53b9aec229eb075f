// dtusim: a simulated 4G DTU on a pseudo-terminal. It prints the path of the
// serial end on the first line of its output and answers there as a unit does,
// with faults on request, until it is stopped (SIGINT, SIGTERM) or told to hang up.

#include "SimUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Bytes without a line feed are taken as a command after this pause, so a
// command that lost its terminator is answered (with "ERROR") and not glued to
// the next one.
constexpr milliseconds UnterminatedPause{500};
// Gap between the pieces of a reply broken up by --split or --noise: longer than
// one 200 ms poll of the program, so the pieces arrive in different reads.
constexpr milliseconds PieceGap{250};

// The type a signal handler may write to; run() tests it on every turn of its loop, and any
// nonzero value ends the loop.
volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int signal) {
    stopSignal = signal;
}

// The manual page is made from this by help2man, which keeps an entry of the
// answer table whole only when its further lines start exactly under its
// answer ("->"): indented any further, they fall out as paragraphs of their own.
const char* const Description =
    "A simulated 4G DTU on a pseudo-terminal, for trying DTU Config without hardware\n"
    "and for tests.\n"
    "\n"
    "dtusim opens a pseudo-terminal and prints the path of its serial end (such as\n"
    "/dev/pts/3) as the first line of its standard output; open that path as the\n"
    "port in DTU Config (type it into the port list) or in dtuconfig-cli. It then\n"
    "answers as a unit does until it gets SIGINT or SIGTERM (Ctrl+C):\n"
    "\n"
    "  \"+++++\\n\"          -> \"4G DTU Enter Config Mode OK\\r\\n\" and configuration mode;\n"
    "                     not answered again while in configuration mode\n"
    "  AT+CLRVAR?\\r\\n     -> OK, clears the variables\n"
    "  AT+DSCADDRV2@...   -> OK when well formed (mqtt: 11 fields, tcp: 7 fields,\n"
    "                     numeric port 1-65535 and heartbeat), else ERROR\n"
    "  AT+DTUID@id        -> OK (one field, which may be empty)\n"
    "  AT+UARTCFG@...     -> OK (8 fields: baud, bits 5-8, parity 0-2, stop 1/2,\n"
    "                     then four numbers)\n"
    "  AT+HEARTIME@n      -> OK (one number)\n"
    "  AT+SETnX@...       -> OK when well formed, else ERROR: AT+SET0X@ and AT+SET1X@\n"
    "                     take 6 fields, AT+SET3X@ and AT+SET4X@ 8; station 0-255,\n"
    "                     the right function code (0X 1, 1X 2, 3X 4, 4X 3), address\n"
    "                     0-65535, count 1, and type, word order and decimals in range\n"
    "  AT+MINFO\\r\\n       -> device information text ending in OK\n"
    "  AT+CSQ?\\r\\n        -> \"+CSQ: 26,99\" and OK\n"
    "  AT+REBOOT\\r\\n      -> OK, leaves configuration mode\n"
    "  anything else      -> ERROR\n"
    "\n"
    "Outside configuration mode AT commands get no answer (the unit passes data\n"
    "through), unless --config-mode starts it in configuration mode. A command is\n"
    "ended by a line feed; bytes left without one for 0.5 s count as a command too.\n"
    "Every command, \"+++++\" and resends included, counts for --error-at, --drop-at and\n"
    "--hangup-after; a command ignored by --ready-after does not count. The command\n"
    "refused by --error-at is refused again each time it is sent again right away.\n"
    "\n"
    "--baud N spends the wire time of N baud, ten bits a byte: a command is taken\n"
    "as its last byte would arrive, and an answer goes out byte by byte, each one\n"
    "after the previous. --ready-after MS ignores (does not answer or apply) a\n"
    "command whose first byte arrives sooner than MS after the previous answer's\n"
    "last byte went out.\n"
    "\n"
    "--record FILE writes JSON, after every command and at the end: \"received\" (every\n"
    "byte received, hex), \"receivedText\", \"commands\" (number, text, hex, answer),\n"
    "\"configMode\", \"hungUp\", \"port\" and \"config\": {\"cloud\", \"id\", \"uart\",\n"
    "\"heartime\", \"variables\"} as the unit now holds them (null until set; texts\n"
    "decoded from GBK). Exit status 0 on a normal stop or hang-up, 2 on bad options,\n"
    "1 when no pseudo-terminal can be opened.";

// The defaults switch every effect off. Sim reads these values when it schedules an answer and
// when it decides whether a command is heard.
struct Timing {
    int delayMs = 0;
    bool split = false;
    bool noise = false;
    int baud = 0;
    int readyAfterMs = 0; // a command that starts sooner after the last answer is ignored
};

// One entry of the output queue: bytes that may be written once their time has come. A partial
// write shortens the bytes in place.
struct Piece {
    Clock::time_point due;
    QByteArray bytes;
};

// Owns both ends of the pseudo-terminal. A descriptor of -1 means closed, which is the state
// before open() and after hangUp().
class Line {
public:
    // The serial end can be opened only after grantpt and unlockpt have succeeded. On failure the
    // method returns with the error text set and leaves any descriptor already open to the
    // destructor.
    bool open(QString* error) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const char* name = ::ptsname(master_);
        if (!name) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        path_ = QString::fromLocal8Bit(name);
        // Holding the serial end open ourselves keeps the line up while the
        // program closes and reopens the port.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        termios tio{};
        // Raw mode keeps the terminal layer from changing the traffic: otherwise it could echo
        // answers back as input, hold bytes until a line is complete, and translate carriage
        // returns and line feeds.
        if (::tcgetattr(slave_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave_, TCSANOW, &tio);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        return true;
    }
    // Both ends must be closed for the line to drop, since our own serial end would keep it up.
    // Setting -1 lets the destructor call this again without closing a descriptor twice.
    void hangUp() {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
        master_ = slave_ = -1;
    }
    ~Line() { hangUp(); }
    int fd() const { return master_; }
    // Still valid after a hang-up, so the last record can name the port.
    const QString& path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

// Joins the unit to the line in a single thread. readLine() feeds bytes to the unit, answer()
// decides what becomes of each command, schedule() and enqueue() turn a reply into timed pieces,
// and writeDue() sends those whose time has come. No step sleeps: delays exist only as due times,
// which run() uses to choose how long to wait.
class Sim {
public:
    Sim(SimUnit& unit, Line& line, Timing timing, int hangupAfter, QString recordPath, bool verbose)
        : unit_(unit), line_(line), timing_(timing), hangupAfter_(hangupAfter),
          recordPath_(std::move(recordPath)), verbose_(verbose) {}

    // Returns after a stop signal, a hang-up or a failed poll.
    void run() {
        sigset_t blocked;
        sigset_t original;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGHUP);
        // The signals stay blocked except inside ppoll, which installs the original mask for the
        // length of the wait. One that arrives between the loop test and the wait is therefore
        // held and interrupts ppoll at once; unblocked, it could be missed until the wait ran out.
        sigprocmask(SIG_BLOCK, &blocked, &original);

        while (!stopSignal && !hungUp_) {
            const Clock::time_point now = Clock::now();
            // Wakes at least once a second, and sooner for the first queued piece or the end of
            // the pause after unterminated bytes.
            Clock::time_point next = now + milliseconds(1000);
            if (!out_.empty())
                next = std::min(next, out_.front().due);
            if (unit_.hasUnterminated())
                next = std::min(next, lastReceive_ + UnterminatedPause);
            const auto wait = std::chrono::duration_cast<microseconds>(next - now);
            // A time already past gives a negative difference, which ppoll would reject; zero
            // makes it return at once.
            const long us = std::max<long>(0, static_cast<long>(wait.count()));
            // Splits microseconds into seconds and nanoseconds: 250000 gives 0 s and 250000000 ns.
            timespec ts{us / 1000000, (us % 1000000) * 1000};

            pollfd p{line_.fd(), POLLIN, 0};
            // Writability is asked for only when something is due. An idle line is nearly always
            // writable, so asking earlier would end each wait at once and keep the processor busy.
            if (!out_.empty() && out_.front().due <= now)
                p.events |= POLLOUT;
            const int r = ::ppoll(&p, 1, &ts, &original);
            // An interruption by a signal is no failure: r is -1, the read is skipped, and the
            // loop condition then sees stopSignal.
            if (r < 0 && errno != EINTR)
                break;
            if (r > 0 && (p.revents & POLLIN))
                readLine();
            // The descriptor is closed by now, and pieces still queued are dropped with the line.
            if (hungUp_)
                break;
            // Checked after the read and with a fresh clock, so bytes that have just come in
            // restart the pause or complete the command.
            if (unit_.hasUnterminated() && Clock::now() - lastReceive_ >= UnterminatedPause)
                answer(unit_.takeUnterminated(), pendingStart_);
            writeDue();
        }
        // Written once more at the end: this catches bytes received since the last command, the
        // hang-up flag, and a run in which no command came at all.
        writeRecord();
    }

private:
    // May complete no command, one or several; what is left stays in the unit with its start time
    // in pendingStart_.
    void readLine() {
        char buf[4096];
        const ssize_t n = ::read(line_.fd(), buf, sizeof buf);
        // Covers a descriptor with nothing to read as well as an error; the main loop simply polls
        // again.
        if (n <= 0)
            return;
        const Clock::time_point now = Clock::now();
        lastReceive_ = now;
        // When the first byte of each command arrived: the one already begun
        // started earlier, every other one in this read starts now.
        Clock::time_point start = unit_.hasUnterminated() ? pendingStart_ : now;
        unit_.receive(QByteArray(buf, static_cast<int>(n)));
        // A hang-up in answer() ends the loop, and commands still queued behind it are not
        // handled.
        while (!hungUp_) {
            const std::optional<QByteArray> command = unit_.takeCommand();
            if (!command)
                break;
            answer(*command, start);
            start = now;
        }
        // Suppose "AT+" arrives at 0 ms and "CSQ?\r\nAT" at 100 ms: the first command started at 0
        // and the leftover "AT" at 100. If no command was completed, the earlier start is kept.
        // With nothing left over the value is not used, as the next read starts from its own time.
        pendingStart_ = start;
    }

    // A unit busy writing its flash after an answer does not hear a command that
    // starts arriving too soon after that answer's last byte.
    bool busyAt(Clock::time_point start) const {
        // answered_ is needed because lastDue_ has no meaning before the first answer. With
        // readyAfterMs 300 and a last byte due at 1000 ms, a start at 1299 is ignored and one at
        // 1300 is heard. The due time may still lie ahead, so a command sent during an answer is
        // ignored too.
        return timing_.readyAfterMs > 0 && answered_ &&
               start < lastDue_ + milliseconds(timing_.readyAfterMs);
    }

    // The busy test comes first, so an ignored command neither counts nor triggers the hang-up.
    // The hang-up test comes before handle(), so the command that drops the line is missing from
    // the log, though its bytes are in "received".
    void answer(const QByteArray& command, Clock::time_point start) {
        if (busyAt(start)) {
            if (verbose_)
                std::fprintf(stderr, "dtusim: <- %s  [%s] ignored: still busy\n",
                             command.toHex(' ').constData(),
                             QString::fromLatin1(command).trimmed().toLocal8Bit().constData());
            return;
        }
        // commandCount() is the number handled so far: with hangupAfter_ 2 the third command
        // closes the line, with 0 the first one does.
        if (hangupAfter_ >= 0 && unit_.commandCount() >= hangupAfter_) {
            // The line drops while the program waits for this command's answer.
            if (verbose_)
                std::fprintf(stderr, "dtusim: hanging up at command %d\n",
                             unit_.commandCount() + 1);
            hungUp_ = true;
            line_.hangUp();
            return;
        }
        const QByteArray reply = unit_.handle(command);
        if (verbose_) {
            std::fprintf(stderr, "dtusim: <- %s", command.toHex(' ').constData());
            std::fprintf(stderr, "  [%s]\n",
                         QString::fromLatin1(command).trimmed().toLocal8Bit().constData());
            if (!reply.isEmpty())
                std::fprintf(stderr, "dtusim: -> %s\n", reply.trimmed().constData());
        }
        if (!reply.isEmpty()) {
            schedule(command.size(), reply);
            // Set only for a real reply, so commands met with silence don't start a busy period.
            answered_ = true;
        }
        // Written after each handled command, so a test can read the state while the simulator is
        // still running.
        writeRecord();
    }

    microseconds wireTime(qsizetype bytes) const {
        // Ten bits a byte: start, eight data, stop.
        if (timing_.baud <= 0)
            return microseconds(0);
        // Ten bits times a million microseconds, divided by the rate and rounded down: at 9600
        // baud one byte takes 1041 and ten take 10416.
        return microseconds(bytes * 10'000'000LL / timing_.baud);
    }

    // Turns a reply into one to three pieces, each with an offset from a common start time t.
    void schedule(qsizetype commandBytes, QByteArray reply) {
        // A pseudo-terminal delivers a command at once, so the time it would have spent on a real
        // wire is added here, before the requested delay.
        Clock::time_point t = Clock::now() + wireTime(commandBytes) + milliseconds(timing_.delayMs);
        QList<std::pair<milliseconds, QByteArray>> pieces;
        milliseconds start{0};
        QByteArray lead;
        if (timing_.noise) {
            // The noise goes out first as a piece of its own. The zero bytes are put directly in
            // front of the answer, so the reader has to find the reply in the middle of a read.
            pieces.append({start, QByteArrayLiteral("\r\n#~*\x7f\xfe")});
            start += PieceGap;
            lead = QByteArray(3, '\0');
        }
        if (timing_.split && reply.size() > 1) {
            // Cut inside the last "OK" when there is one, so the acknowledgement
            // itself arrives in two reads.
            const qsizetype ok = reply.lastIndexOf("OK");
            // "OK\r\n" becomes "O" and "K\r\n". "ERROR\r\n" has no "OK" and is cut at 7 / 2 = 3,
            // into "ERR" and "OR\r\n".
            const qsizetype cut = ok >= 0 ? ok + 1 : reply.size() / 2;
            pieces.append({start, lead + reply.left(cut)});
            // With noise as well, the three pieces start at 0, 250 and 500 ms.
            pieces.append({start + PieceGap, reply.mid(cut)});
        } else {
            pieces.append({start, lead + reply});
        }
        for (const auto& [offset, bytes] : pieces)
            enqueue(t + offset, bytes);
    }

    void enqueue(Clock::time_point due, const QByteArray& bytes) {
        // A piece can't be due before the one queued ahead of it. This keeps out_ in time order,
        // which run() and writeDue() rely on when they look only at the front, and keeps replies
        // from mixing.
        due = std::max(due, lastDue_);
        if (timing_.baud <= 0) {
            out_.push_back({due, bytes});
            lastDue_ = due;
            return;
        }
        // Paced at the line's rate: each byte is there once its ten bits have
        // crossed the wire, one after the other.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // Each time is computed from the start of the piece, so rounding does not add up: at
            // 9600 baud the second byte is due after 2083 microseconds, not 2 times 1041.
            out_.push_back({due + wireTime(i + 1), bytes.mid(i, 1)});
        }
        // The moment the last byte is through, which is both the earliest time for the next piece
        // and the start of the busy period.
        lastDue_ = due + wireTime(bytes.size());
    }

    // Sends what is due in queue order and stops at the first piece that is not due or does not
    // fit.
    void writeDue() {
        const Clock::time_point now = Clock::now();
        while (!out_.empty() && out_.front().due <= now && line_.fd() >= 0) {
            Piece& p = out_.front();
            const ssize_t n =
                ::write(line_.fd(), p.bytes.constData(), static_cast<size_t>(p.bytes.size()));
            if (n < 0)
                return; // full for now; poll tells when it drains
            // The rest stays at the front with its due time past, so the next turn of the loop
            // asks for writability and carries on from there.
            if (n < p.bytes.size()) {
                p.bytes.remove(0, n);
                return;
            }
            out_.pop_front();
        }
    }

    // A failure is reported on standard error and the simulation goes on; the previous record
    // stays in place.
    void writeRecord() {
        if (recordPath_.isEmpty())
            return;
        QJsonObject r = unit_.record();
        // The unit knows nothing of the line, so the port and the hang-up flag are added here.
        r.insert(QStringLiteral("port"), line_.path());
        r.insert(QStringLiteral("hungUp"), hungUp_);
        const QByteArray json = QJsonDocument(r).toJson(QJsonDocument::Indented);
        // Written aside and renamed, so a reader never sees half a record.
        const QString tmp = recordPath_ + QStringLiteral(".tmp");
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(json) != json.size()) {
            std::fprintf(stderr, "dtusim: cannot write %s\n", qPrintable(tmp));
            return;
        }
        // Closing flushes the buffered bytes, which must reach the file before the rename makes it
        // visible.
        f.close();
        // The C function replaces an existing file, whereas QFile::rename refuses when the target
        // exists, and from the second record on it does.
        if (std::rename(QFile::encodeName(tmp).constData(),
                        QFile::encodeName(recordPath_).constData()) != 0)
            std::fprintf(stderr, "dtusim: cannot write %s: %s\n", qPrintable(recordPath_),
                         std::strerror(errno));
    }

    // The unit and the line are borrowed, so the caller must keep both alive as long as this
    // object.
    SimUnit& unit_;
    Line& line_;
    Timing timing_;
    int hangupAfter_;
    QString recordPath_;
    bool verbose_;
    bool hungUp_ = false;
    // Ordered by due time, earliest first; enqueue() is the only place that adds to it.
    std::deque<Piece> out_;
    // When the last queued byte is due, not when it was actually written.
    Clock::time_point lastDue_{};
    Clock::time_point lastReceive_{};
    // Arrival of the first byte of the unterminated command; meaningful only while the unit holds
    // such bytes.
    Clock::time_point pendingStart_{};
    bool answered_ = false;
};

// Clears *ok on a bad value but does not set it on a good one, so one flag can collect the results
// of several calls and each bad option gets its own message.
int intOption(const QCommandLineParser& parser, const QString& name, int low, bool* ok) {
    bool good = false;
    const int v = parser.value(name).toInt(&good);
    if (!good || v < low) {
        std::fprintf(stderr, "dtusim: --%s needs a whole number of at least %d\n", qPrintable(name),
                     low);
        *ok = false;
    }
    return v;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dtusim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DTU_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    // Not the toolkit's help option: it would list --help-all, which shows only
    // the toolkit's own options.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help.")));
    parser.addVersionOption();
    // An entry with a value name, such as "N" or "MS", takes an argument; the others are plain
    // switches. The names must match the strings looked up below.
    parser.addOptions({
        {QStringLiteral("record"),
         QStringLiteral("Write what was received and the configuration held to FILE (JSON)."),
         QStringLiteral("FILE")},
        {QStringLiteral("silent"), QStringLiteral("Never answer anything (a dead unit).")},
        {QStringLiteral("silent-after"),
         QStringLiteral("Answer N commands, then never answer again (a unit that dies)."),
         QStringLiteral("N")},
        {QStringLiteral("imei"), QStringLiteral("Report IMEI (15 digits) in the AT+MINFO answer."),
         QStringLiteral("IMEI")},
        {QStringLiteral("drop-at"),
         QStringLiteral("Give no answer to the N-th command (1 = the first) and its resends (a "
                        "contact loose for a moment); answer again after that."),
         QStringLiteral("N")},
        {QStringLiteral("error-at"),
         QStringLiteral("Answer \"ERROR\" to the N-th command (1 = the first) and to its resends."),
         QStringLiteral("N")},
        {QStringLiteral("split"),
         QStringLiteral(
             "Send every answer in two writes 250 ms apart, cut inside its last \"OK\".")},
        {QStringLiteral("delay"), QStringLiteral("Wait MS milliseconds before answering."),
         QStringLiteral("MS")},
        {QStringLiteral("noise"),
         QStringLiteral("Send noise bytes, then 250 ms later zero bytes and the answer.")},
        {QStringLiteral("hangup-after"),
         QStringLiteral(
             "Answer N commands, then close the line when the next one arrives, and exit."),
         QStringLiteral("N")},
        {QStringLiteral("baud"),
         QStringLiteral("Take the wire time of N baud (10 bits a byte) for commands and answers."),
         QStringLiteral("N")},
        {QStringLiteral("ready-after"),
         QStringLiteral("Ignore a command that starts arriving sooner than MS milliseconds after "
                        "the previous answer ended (a unit busy writing its flash)."),
         QStringLiteral("MS")},
        {QStringLiteral("config-mode"), QStringLiteral("Start in configuration mode.")},
        {QStringLiteral("verbose"),
         QStringLiteral("Log every command and answer on standard error.")},
    });
    // process() would exit 1 on an unknown option; a usage error is 2 here, as
    // for the bad values below.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "dtusim: %s\nTry dtusim --help.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Named by the program's name, not by the path it was started from.
        QString text = parser.helpText();
        // "Usage: " is 7 characters long, so the text between it and " [options]" is the path. In
        // "Usage: ./build/dtusim [options]" the second part begins at 21, and the 14 characters
        // from index 7 are replaced.
        const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
        if (text.startsWith(QStringLiteral("Usage: ")) && options > 0)
            text.replace(7, options - 7, QStringLiteral("dtusim"));
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }
    // showVersion() prints the version and ends the program, so nothing below runs.
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    bool ok = true;
    // Options not given keep the defaults of the structure, which stand for no fault.
    SimOptions options;
    options.silent = parser.isSet(QStringLiteral("silent"));
    options.startInConfig = parser.isSet(QStringLiteral("config-mode"));
    // Commands are numbered from 1, and 0 is the value for "off", so it is refused here. For
    // --silent-after and --hangup-after, where -1 means off, 0 is a valid choice.
    if (parser.isSet(QStringLiteral("error-at")))
        options.errorAt = intOption(parser, QStringLiteral("error-at"), 1, &ok);
    if (parser.isSet(QStringLiteral("drop-at")))
        options.dropAt = intOption(parser, QStringLiteral("drop-at"), 1, &ok);
    if (parser.isSet(QStringLiteral("silent-after")))
        options.silentAfter = intOption(parser, QStringLiteral("silent-after"), 0, &ok);
    if (parser.isSet(QStringLiteral("imei"))) {
        const QByteArray imei = parser.value(QStringLiteral("imei")).toLatin1();
        // Exactly 15 ASCII digits; only the form is checked, not the check digit.
        const bool digits = imei.size() == 15 && std::all_of(imei.begin(), imei.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        if (!digits) {
            std::fprintf(stderr, "dtusim: --imei takes 15 digits, not %s\n", imei.constData());
            ok = false;
        } else {
            options.imei = imei;
        }
    }
    Timing timing;
    timing.split = parser.isSet(QStringLiteral("split"));
    timing.noise = parser.isSet(QStringLiteral("noise"));
    if (parser.isSet(QStringLiteral("delay")))
        timing.delayMs = intOption(parser, QStringLiteral("delay"), 0, &ok);
    if (parser.isSet(QStringLiteral("baud")))
        timing.baud = intOption(parser, QStringLiteral("baud"), 1, &ok);
    if (parser.isSet(QStringLiteral("ready-after")))
        timing.readyAfterMs = intOption(parser, QStringLiteral("ready-after"), 0, &ok);
    int hangupAfter = -1;
    if (parser.isSet(QStringLiteral("hangup-after")))
        hangupAfter = intOption(parser, QStringLiteral("hangup-after"), 0, &ok);
    // Tested after all options have been read, so one run reports every bad value and not just the
    // first.
    if (!ok || !parser.positionalArguments().isEmpty()) {
        if (!parser.positionalArguments().isEmpty())
            std::fprintf(stderr, "dtusim: unexpected argument %s\n",
                         qPrintable(parser.positionalArguments().constFirst()));
        std::fprintf(stderr, "Try dtusim --help.\n");
        return 2;
    }

    // The handlers are in place before the path is printed, so a script that stops the simulator
    // as soon as it has read the path still gets a normal end with a final record.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // If the reader of our output has gone, a write then fails instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    Line line;
    QString error;
    if (!line.open(&error)) {
        std::fprintf(stderr, "dtusim: cannot open a pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", QFile::encodeName(line.path()).constData());
    // Standard output is buffered when it goes to a pipe, and run() does not return until the end;
    // without the flush a waiting script would not see the path.
    std::fflush(stdout);

    // The unit and the line are declared before sim, which refers to both, and are therefore
    // destroyed after it.
    SimUnit unit(options);
    Sim sim(unit, line, timing, hangupAfter, parser.value(QStringLiteral("record")),
            parser.isSet(QStringLiteral("verbose")));
    sim.run();
    return 0;
}
