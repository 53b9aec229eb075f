#pragma once
// What the engineer sets up once per station, remembered in the program's
// settings file per station name. The ledger's password is never part of it:
// it comes from PGPASSWORD or ~/.pgpass, or is asked for each time.

#include <QString>
#include <QStringList>

namespace production {

inline constexpr int MaxSlots = 8;
inline constexpr int DefaultFreeWarning = 20;
inline constexpr int MaxLooseRetries = 3;

struct LabelSetup {
    bool enabled = false;
    double widthMm = 50;
    double heightMm = 30;
    // The QR code's text; {key}, {imei} and the identity's fields by their
    // column name ({DeviceIDZTY}); never a password's.
    QString qrTemplate = QStringLiteral("{key}");
    QString printer;   // a printer's name; empty: a PDF per unit into pdfFolder
    QString pdfFolder; // where the PDFs go when no printer is named
};

// Scanning a unit's barcode before it starts: not used, allowed, or needed.
enum class ScanMode { Off = 0, Optional = 1, Required = 2 };

struct StationSetup {
    QString station;
    QString project;
    QString ledger; // a ledger file or postgresql://…; empty for none
    // Without a ledger every unit gets the project's identity: the engineer
    // has confirmed that, even where it is the placeholder.
    bool sameIdentity = false;
    bool enterConfig = false;
    bool reboot = false;
    bool fast = false;
    bool autoStart = true;
    int freeWarning = DefaultFreeWarning;
    // How often a unit that failed by a loose contact (no answer, a lost
    // port, a garbled answer) is tried again by itself; a refusal never is.
    int looseRetries = 1;
    ScanMode scan = ScanMode::Off;
    bool failureSound = false; // a short sound on each failure
    QString lastOperator;      // offered at the next start
    QStringList ports;         // slot 1, 2, … by stable name
    // The supervisor's PIN as its hash (HashPin); empty: nothing is asked.
    QString pinHash;
    // Run after each unit with its record on standard input (for a MES);
    // empty for none.
    QString resultCommand;
    LabelSetup label;
};

// Why the setup cannot run, in Chinese, or an empty text: a project, 1 to 8
// ports, no port twice (also not under two names, such as a link and its
// tty), no comma in a port's name.
QString SetupProblem(const StationSetup& setup);

// The project's and a ledger file's paths made absolute (from the current
// folder), so that a remembered setup opens the same files from anywhere.
void AbsolutePaths(StationSetup& setup);

// The setup remembered for `station`; the defaults with that name when none is.
StationSetup LoadSetup(const QString& station);
void SaveSetup(const StationSetup& setup);
// The station last set up on this machine; the machine's name before any.
QString LastStation();
void SetLastStation(const QString& station);
// Station names with a remembered setup, sorted.
QStringList RememberedStations();

} // namespace production
