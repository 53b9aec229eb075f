#pragma once
// The texts of the settings tab, one for each text field of the three protocol
// blocks, in block order.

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

inline constexpr int SettingTextCount = int(SettingText::PswZTY) + 1;
