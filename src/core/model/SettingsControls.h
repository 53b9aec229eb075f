#pragma once
// The narrow view of the settings tab that gathering and showing need. The main
// window implements it over its widgets; tests implement it over plain values.

#include <QString>

enum class SettingCombo { Baud, Bits, Check, Stop, Protocol };

enum class SettingText {
    HartStepMQTT,
    AddrMQTT,
    PortMQTT,
    UserMQTT,
    PswMQTT,
    GetMesMQTT,
    SendMesMQTT,
    ClientIDMQTT,
    GetMesReqMQTT,
    HartTCP,
    HartStepTCP,
    AddrTCP,
    PortTCP,
    REGPagTCP,
    AddrZTY,
    PortZTY,
    DeviceIDZTY,
    PswZTY,
};

class SettingsControls {
public:
    virtual ~SettingsControls() = default;

    // Chosen index, -1 when the list has no chosen item. Setting an index the
    // list does not have leaves it with no chosen item; no change event is raised.
    virtual int comboIndex(SettingCombo which) const = 0;
    virtual void setComboIndex(SettingCombo which, int index) = 0;
    // The text the list shows (empty with no chosen item).
    virtual QString comboText(SettingCombo which) const = 0;

    // The reply wait; setting it raises its change event, which doubles it into
    // the command interval.
    virtual double replyWaitValue() const = 0;
    virtual void setReplyWaitValue(double v) = 0;
    virtual double cmdIntervalValue() const = 0;
    virtual void setCmdIntervalValue(double v) = 0;
    // The upload time; a value outside 8-3000 becomes the nearest limit.
    virtual int uploadTimeValue() const = 0;
    virtual void setUploadTimeValue(int v) = 0;
    // The text the upload-time edit shows (sent by the download as it stands).
    virtual QString uploadTimeText() const = 0;

    virtual QString text(SettingText which) const = 0;
    virtual void setText(SettingText which, const QString& text) = 0;

    // The registration tick box; a change of state runs its click handler.
    virtual bool regTicked() const = 0;
    virtual void setRegTicked(bool ticked) = 0;
    virtual void setRegEditEnabled(bool enabled) = 0;

    // Shows the panel of protocol 0, 1 or 2 and hides the other two.
    virtual void showPanel(int protocol) = 0;
};
