/*
 * Checks a label template against the identity's columns and fills it in for one unit. Both steps
 * find placeholders with the same pattern and compare column names without their block, so a name
 * that passes the check is found when the label is filled. Secret columns are refused by the check
 * and skipped again by the filling, which therefore prints no such column even for a template that
 * was not checked.
 */
#include "production/LabelText.h"

#include <QRegularExpression>

namespace production {

namespace {

const QRegularExpression& placeholder() {
    // Braces are excluded inside a match, so "{a{key}" yields {key} alone and leaves "{a" for the
    // check of unpaired braces.
    static const QRegularExpression re(QStringLiteral("\\{([^{}]*)\\}"));
    return re;
}

QString bare(const QString& column) {
    // The part after the last dot, or the whole name when it has none: "X.PswZTY" gives "PswZTY".
    return column.section(QLatin1Char('.'), -1);
}

} // namespace

bool IsSecretColumn(const QString& column) {
    const QString b = bare(column);
    return b == QLatin1String("PswMQTT") || b == QLatin1String("PswZTY");
}

QString LabelTemplateProblem(const QString& qrTemplate, const QStringList& columns) {
    if (qrTemplate.trimmed().isEmpty()) {
        return QStringLiteral("标签的二维码内容不能为空，默认为 {key}。");
    }
    // With the complete placeholders taken out, a brace that is left has no partner: "{key}}"
    // leaves "}".
    QString rest = qrTemplate;
    rest.remove(placeholder());
    if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}'))) {
        return QStringLiteral("标签的二维码内容“%1”中的大括号不成对。").arg(qrTemplate);
    }
    auto it = placeholder().globalMatch(qrTemplate);
    while (it.hasNext()) {
        const QString name = it.next().captured(1).trimmed();
        if (name == QLatin1String("key") || name == QLatin1String("imei")) {
            continue;
        }
        if (IsSecretColumn(name)) {
            return QStringLiteral("标签不能印出密码：请从二维码内容中去掉 {%1}。").arg(name);
        }
        bool known = false;
        for (const QString& c : columns) {
            known = known || bare(c) == bare(name);
        }
        if (!known) {
            // The message offers the columns that may be used, so secret ones are left out of it.
            QStringList usable;
            for (const QString& c : columns) {
                if (!IsSecretColumn(c)) {
                    usable << QLatin1Char('{') + c + QLatin1Char('}');
                }
            }
            return QStringLiteral("标签的二维码内容中的 {%1} 不是台账的列；可用 {key}、{imei}%2。")
                .arg(name, usable.isEmpty()
                               ? QString()
                               : QStringLiteral(" 和 ") + usable.join(QStringLiteral("、")));
        }
    }
    return QString();
}

QString LabelText(const QString& qrTemplate, const LabelFields& f) {
    QString out;
    qsizetype from = 0;
    auto it = placeholder().globalMatch(qrTemplate);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The plain text between the previous placeholder and this one. Matching runs over the
        // template, not the output, so braces inside a filled-in value are not expanded again.
        out += qrTemplate.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString name = m.captured(1).trimmed();
        if (name == QLatin1String("key")) {
            out += f.key;
        } else if (name == QLatin1String("imei")) {
            out += f.imei;
        } else if (!IsSecretColumn(name)) {
            // The first field whose bare name matches is used; a name that matches none adds
            // nothing.
            for (const auto& [column, value] : f.values) {
                if (bare(column) == bare(name)) {
                    out += value;
                    break;
                }
            }
        }
    }
    out += qrTemplate.mid(from);
    return out;
}

} // namespace production
