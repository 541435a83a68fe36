#pragma once

#include <QByteArray>

namespace orvane {

// A relationships reply of a million rows with only the two keys a row has of its own, `peer_id` and `channel`
// (36 MB): not one of them reads. Made once per test program.
inline const QByteArray& millionUnreadableRows()
{
    static const QByteArray body = [] {
        constexpr int kRows = 1'000'000;
        QByteArray out;
        out.reserve(qsizetype(kRows) * 40);
        out.append("{\"count\":").append(QByteArray::number(kRows)).append(",\"relationships\":[");
        for (int i = 0; i < kRows; ++i) {
            if (i > 0)
                out.append(',');
            out.append("{\"peer_id\":\"p").append(QByteArray::number(i)).append("\",\"channel\":\"sms\"}");
        }
        out.append("]}");
        return out;
    }();
    return body;
}

} // namespace orvane
