#include "device/SerialLink.h"

// Placeholder until the serial link lands.
SerialLink::SerialLink(QObject* parent) : QObject(parent) {}
SerialLink::~SerialLink() = default;
void SerialLink::setPortParams(const QString&) {}
QString SerialLink::portParams() const {
    return {};
}
bool SerialLink::setActive(bool) {
    return false;
}
QString SerialLink::errorString() const {
    return error_;
}
void SerialLink::setUsePackage(bool) {}
bool SerialLink::Active() const {
    return false;
}
void SerialLink::PurgeRead() {}
int SerialLink::Write(const QByteArray&) {
    return 0;
}
int SerialLink::Read(char*, int) {
    return 0;
}
