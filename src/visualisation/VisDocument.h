#pragma once
// The visualisation file ("qvz") as plain data: the background, the labels and shapes and the
// indicators in z-order from the back, each with its kind, position and settings. The frame's
// objects fill it before saving and build themselves from it after loading; nothing here
// touches a widget.
//
// The file is ISO-8859-1 XML of elements only. Fractions are written with three decimals and
// the decimal separator the caller passes (the process-wide one of the value formats), and are
// read back with either "." or "," so a file loads the same whichever way it was written.

#include "visualisation/VisTypes.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace mervalo {

struct TVisObject {
    TObjType Kind = otNONE;
    // Position in the whole scrollable area (control position plus scroll offsets).
    int Left = 0;
    int Top = 0;
    // Indicators: the bound channel, the gauge and the width of its limit sectors (percent of
    // the channel's MIN..MAX range).
    std::int32_t ChannelId = 0;
    TGaugeProps Gauge;
    double LimitSectorPercent = 0;
    // How many of the kind's settings the file held, in their order; reading stops at the first
    // missing one and keeps the ones before.
    int SettingsRead = 0;
    // Labels and shapes.
    TLabelProps Label;
    TShapeProps Shape;

    bool operator==(const TVisObject &) const = default;
};

struct TVisDocument {
    QString BackgroundPath;     // full path, empty for none
    QString BackgroundRelPath;  // as read from the file; written from BackgroundPath
    std::vector<TVisObject> Shapes;      // back-most first
    std::vector<TVisObject> Indicators;  // back-most first
    // What reading had to set right (a shape's unusable size), one line per object.
    QStringList Notes;
};

// A new object of the kind with the defaults of a freshly created control.
TVisObject NewVisObject(TObjType kind);

// `fileDir` is the folder of the file being written; the background's path relative to it goes
// into BGPathRelConf.
QByteArray BuildDocument(const TVisDocument &doc, const QString &fileDir, QChar decimalSeparator = u'.');

// Throws TXmlLoadError (model/XmlSupport.h) for a document that is not well-formed or whose
// root is not IndicAreas with an Area. Objects of the wrong kind for their list or missing
// Left, Top, ObjType (or IDLogDev) are skipped, and so is a label or shape missing any of its
// settings; an indicator keeps the settings read before the first missing one. A shape whose
// width or height is not a positive number (it could be neither seen nor picked) gets the
// default size, with a line in Notes naming it.
TVisDocument ReadDocument(const QByteArray &bytes);

// The background picture a loaded document names, as an absolute path: BGPath when that file
// exists, else BGPathRelConf (empty when that is empty too). Relative paths are taken from the
// folder of `workFile`, never from the working directory, so a file opens the same from
// anywhere.
QString ResolveBackground(const TVisDocument &doc, const QString &workFile);

// Text forms of the file's values.
QString FormatFraction(double value, QChar decimalSeparator);
// "." or "," as decimal separator; 0 for anything that is not a number.
double ParseFraction(const QString &text);
// -1 for anything that is not an integer.
std::int32_t ParseFileInt(const QString &text);
// "True"/"False" in any case, or a number (not zero is true); false for anything else.
bool ParseFileBool(const QString &text);

}  // namespace mervalo
