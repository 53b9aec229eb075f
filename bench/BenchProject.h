#pragma once
// The project the download benchmarks send: MQTT settings and a list that
// mixes all four register areas, as a real list would.

#include "model/DeviceSettings.h"
#include "model/VarTable.h"

namespace bench {

inline DeviceSettings benchSettings() {
    DeviceSettings s;
    s.Protocol = ProtocolMQTT;
    QByteArray& k = s.MqttBlock;
    setFieldBytes(k, mqtt::HartStepMQTT, "300");
    setFieldBytes(k, mqtt::AddrMQTT, "mqtt.example.cn");
    setFieldBytes(k, mqtt::PortMQTT, "1811");
    setFieldBytes(k, mqtt::UserMQTT, "user");
    setFieldBytes(k, mqtt::PswMQTT, "psw");
    setFieldBytes(k, mqtt::GetMesMQTT, "sub");
    setFieldBytes(k, mqtt::SendMesMQTT, "pub");
    setFieldBytes(k, mqtt::ClientIDMQTT, "BENCH01");
    setFieldBytes(k, mqtt::GetMesReqMQTT, "none");
    return s;
}

inline VarTable benchTable(int count) {
    VarTable t;
    for (int i = 0; i < count; ++i) {
        VarRecord& r = t[i];
        const int area = i % 4;
        r.setRegType(quint8(area));
        r.setDataType(quint8(area <= 1 ? 0 : 1 + i % 5));
        r.setPlcAddr(quint8(1 + i % 3));
        r.setAddr(quint16(i * 2));
        r.setAli32Bit(quint8(i % 2));
        r.setDecimal(quint8(i % 3));
        r.setVarName("VAR" + QByteArray::number(i));
    }
    t.VarCount = quint16(count);
    return t;
}

} // namespace bench
