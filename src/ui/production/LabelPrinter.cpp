/*
 * Turns one unit's key and IMEI into a printed label or a PDF: a QR code on the left, the texts on
 * the right. PrintLabel runs the whole job: it first checks that the QR text exists and can be
 * encoded, then picks the printer or the PDF file, and only then paints. Every size on the label
 * is a fraction of the page height, so one layout serves any resolution.
 */
#include "ui/production/LabelPrinter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <qrencode.h>

using namespace production;

// One pixel per module; the painter scales it up later. Returns a null image when the encoder
// refuses the bytes, which PrintLabel uses as its test.
QImage QrCodeImage(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the bytes.
    QRcode* code = QRcode_encodeData(int(bytes.size()),
                                     reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code) {
        return QImage();
    }
    // White border of 4 modules on each side, which readers need to find the code: 21 modules give
    // a 29-pixel image.
    constexpr int Quiet = 4;
    const int side = code->width + 2 * Quiet;
    QImage image(side, side, QImage::Format_Mono);
    image.fill(0);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each module is black (1) or white (0).
            if (code->data[y * code->width + x] & 1) {
                image.setPixel(x + Quiet, y + Quiet, 1);
            }
        }
    }
    // The library allocated the code; the image has its own pixels by now.
    QRcode_free(code);
    return image;
}

QString LabelFileName(const LabelFields& f, int slot, const QDateTime& time) {
    QString name = !f.key.isEmpty() ? f.key : (!f.imei.isEmpty() ? f.imei : QStringLiteral("unit"));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_\\-\\p{Han}]"));
    // Slashes and dots become "_", so the name cannot leave the folder; so does "%", which the
    // chained arg() calls below could take for a placeholder. "A/1" in slot 0 gives "A_1-工位1-…".
    name.replace(unsafe, QStringLiteral("_"));
    name = name.left(64);
    return QStringLiteral("%1-工位%2-%3.pdf")
        .arg(name)
        .arg(slot + 1)
        .arg(time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

namespace {

// `text` on one line in `rect`, in `font` at the largest pixel size up to
// `largest` with which the whole of it fits the width.
void drawOneLine(QPainter& p, QFont font, int largest, const QRectF& rect, int align,
                 const QString& text) {
    int size = qMax(1, largest);
    for (; size > 1; --size) {
        font.setPixelSize(size);
        // Measured on the painter's device, since text widths depend on its resolution.
        if (QFontMetricsF(font, p.device()).horizontalAdvance(text) <= rect.width()) {
            break;
        }
    }
    // The loop never tries size 1, so a text too wide at 2 still needs this; it is then drawn at 1
    // whether it fits or not.
    font.setPixelSize(size);
    p.setFont(font);
    p.drawText(rect, align | Qt::TextSingleLine, text);
}

void paintLabel(QPainter& p, const QRectF& page, const QString& qrText, const LabelFields& f) {
    const double margin = page.height() * 0.07;
    const QRectF inner = page.adjusted(margin, margin, -margin, -margin);
    const QImage qr = QrCodeImage(qrText);
    const double side = inner.height();
    const QRectF qrRect(inner.left(), inner.top(), side, side);
    // Sharp module edges: no smoothing of the scaled code.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(qrRect, qr);
    // A page 1600 wide and 1000 high has margins of 70 and a code of 860, leaving 530 for the
    // texts.
    const QRectF textRect(qrRect.right() + margin, inner.top(),
                          inner.right() - qrRect.right() - margin, inner.height());
    // The key and the IMEI each on one line, smaller where they are long: a
    // key or an IMEI broken across lines is misread.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setBold(true);
    p.setPen(Qt::black);
    const double h = textRect.height();
    const QRectF keyRect(textRect.left(), textRect.top(), textRect.width(), h / 2);
    drawOneLine(p, font, int(h / 5), keyRect, Qt::AlignLeft | Qt::AlignVCenter,
                f.key.isEmpty() ? QStringLiteral("—") : f.key);
    font.setBold(false);
    const QRectF captionRect(textRect.left(), keyRect.bottom(), textRect.width(), h / 6);
    drawOneLine(p, font, int(h / 8), captionRect, Qt::AlignLeft | Qt::AlignBottom,
                QStringLiteral("IMEI"));
    const QRectF imeiRect(textRect.left(), captionRect.bottom(), textRect.width(), h / 6);
    drawOneLine(p, font, int(h / 8), imeiRect, Qt::AlignLeft | Qt::AlignTop,
                f.imei.isEmpty() ? QStringLiteral("—") : f.imei);
}

} // namespace

// Returns an empty string on success, otherwise the message for the user.
QString PrintLabel(const LabelSetup& setup, const QString& station, int slot, const LabelFields& f,
                   QString* path) {
    const QString qrText = LabelText(setup.qrTemplate, f);
    if (qrText.isEmpty()) {
        return QStringLiteral("二维码内容为空（本台设备没有身份）。");
    }
    // A trial run before any printer or file is opened; paintLabel encodes the text again.
    if (QrCodeImage(qrText).isNull()) {
        return QStringLiteral("二维码内容太长，无法生成二维码。");
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("%1 工位 %2 标签").arg(station).arg(slot + 1));
    printer.setFullPage(true);
    // ExactMatch keeps the given millimetres instead of snapping to a similar standard size.
    const QPageSize size(QSizeF(setup.widthMm, setup.heightMm), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    printer.setPageLayout(
        QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QString file;
    if (setup.printer.isEmpty()) {
        if (setup.pdfFolder.isEmpty() || !QDir().mkpath(setup.pdfFolder)) {
            return QStringLiteral("无法使用标签的 PDF 文件夹“%1”。")
                .arg(QDir::toNativeSeparators(setup.pdfFolder));
        }
        file = QDir(setup.pdfFolder).filePath(LabelFileName(f, slot, QDateTime::currentDateTime()));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    } else {
        // QPrinter ignores a name it does not know, and the label would go to another printer.
        if (!QPrinterInfo::availablePrinterNames().contains(setup.printer)) {
            return QStringLiteral("找不到打印机“%1”。").arg(setup.printer);
        }
        printer.setPrinterName(setup.printer);
    }
    QPainter p;
    if (!p.begin(&printer)) {
        return file.isEmpty()
                   ? QStringLiteral("打印机“%1”无法打印。").arg(setup.printer)
                   : QStringLiteral("无法写入标签文件“%1”。").arg(QDir::toNativeSeparators(file));
    }
    const QRectF page = printer.pageLayout().fullRectPixels(printer.resolution());
    paintLabel(p, page, qrText, f);
    // Ended explicitly, because output can still fail here and the destructor could not report it.
    if (!p.end()) {
        return QStringLiteral("标签未能打印完。");
    }
    // Set on success only; empty after printing on paper.
    if (path) {
        *path = file;
    }
    return QString();
}
