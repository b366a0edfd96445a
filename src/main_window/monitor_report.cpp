// Renders what the EDID says, twice: as JSON and as plain lines.
#include "main_window/monitor_report.h"

#include <cmath>

#include <QJsonObject>

namespace report {

namespace {

// An empty string in the parsed data means the monitor gave no such text, and it becomes JSON null
// so that a reader never has to tell "" from a missing value.
QJsonValue textOrNull(const std::string& text) {
  return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

// Zero counts as "not given", so use this only for fields where 0 is no real value: a week of 0
// becomes null, a week of 12 stays 12.
QJsonValue numberOrNull(int32_t value) { return value == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(value); }

// Fixed notation keeps trailing zeros, so 60 gives "60.00" and the columns of rateLine line up.
// The preferred mode's pixel clock goes through here too.
QString hz(double value) { return QString::number(value, 'f', 2); }

QJsonObject timingJson(const monitor::Timing& t) {
  QJsonObject o{{"width", t.width},
                {"height", t.height},
                {"refreshHz", twoDecimals(t.refreshHz)},
                {"interlaced", t.interlaced}};
  // Without a clock the key is left out, not set to null, so a reader has to test for its
  // presence.
  if (t.pixelClockMHz > 0) o.insert("pixelClockMHz", twoDecimals(t.pixelClockMHz));
  return o;
}

QJsonArray timingsJson(const std::vector<monitor::Timing>& timings) {
  QJsonArray a;
  for (const monitor::Timing& t : timings) a.append(timingJson(t));
  return a;
}

QJsonObject extensionJson(const monitor::Extension& ext) {
  QJsonObject o{{"tag", ext.tag}, {"name", QString::fromStdString(ext.name)}, {"revision", ext.revision}};
  // Other tags end here with just tag, name and revision; the video formats, timings and HDMI flag
  // are written for tag 0x02 alone, and extensionText makes the same split.
  if (ext.tag != 0x02) return o;
  QJsonArray formats;
  for (const monitor::VideoFormat& f : ext.videoFormats) {
    QJsonObject format{{"vic", f.vic}, {"native", f.native}};
    // A width of 0 marks a format whose timing is not known. Its entry keeps only vic and native.
    if (f.timing.width > 0) {
      format.insert("width", f.timing.width);
      format.insert("height", f.timing.height);
      format.insert("refreshHz", twoDecimals(f.timing.refreshHz));
      format.insert("interlaced", f.timing.interlaced);
    }
    formats.append(format);
  }
  o.insert("videoFormats", formats);
  o.insert("detailedTimings", timingsJson(ext.detailedTimings));
  o.insert("hdmi", ext.hdmi);
  return o;
}

// An interlaced timing reads "1920x1080i 59.94 Hz"; a progressive one has nothing in place of the
// "i".
QString timingText(const monitor::Timing& t) {
  return QString("%1x%2%3 %4 Hz").arg(t.width).arg(t.height).arg(t.interlaced ? "i" : "").arg(hz(t.refreshHz));
}

QString extensionText(const monitor::Extension& ext) {
  if (ext.tag != 0x02) return QString::fromStdString(ext.name);
  QStringList parts;
  parts << QString("%1 video formats").arg(ext.videoFormats.size());
  for (const monitor::VideoFormat& f : ext.videoFormats) {
    // The native formats are spelled out, the others only counted: two formats with VIC 16 native
    // give "2 video formats, native VIC 16 1920x1080 60.00 Hz".
    if (f.native) parts << "native VIC " + QString::number(f.vic) + (f.timing.width > 0 ? " " + timingText(f.timing) : "");
  }
  parts << QString("%1 detailed timings").arg(ext.detailedTimings.size());
  parts << (ext.hdmi ? "HDMI block" : "no HDMI block");
  return QString("%1 revision %2 (%3)").arg(QString::fromStdString(ext.name)).arg(ext.revision).arg(parts.join(", "));
}

// The model year is tested before the week because it replaces a date of manufacture, so a week
// stored beside it is not shown. Week 12 and year 2019 give "week 12 of 2019"; week 0 gives
// "2019".
QString made(const monitor::Edid& e) {
  if (e.year == 0) return "unknown";
  if (e.modelYear) return QString("model year %1").arg(e.year);
  return e.week > 0 ? QString("week %1 of %2").arg(e.week).arg(e.year) : QString::number(e.year);
}

}  // namespace

// Returns a number, not text: 59.9402 becomes 5994.02, rounds to 5994 and gives 59.94.
double twoDecimals(double value) { return std::round(value * 100) / 100; }

QJsonValue monitorJson(const dd::MonitorInfo& info) {
  if (!info.edid) return QJsonValue(QJsonValue::Null);
  const monitor::Edid& e = *info.edid;
  QJsonArray dataStrings;
  for (const std::string& s : e.dataStrings) dataStrings.append(QString::fromStdString(s));
  QJsonArray extensions;
  for (const monitor::Extension& ext : e.extensions) extensions.append(extensionJson(ext));
  QJsonArray problems;
  for (const std::string& p : e.problems) problems.append(QString::fromStdString(p));
  QJsonValue preferred(QJsonValue::Null);
  if (e.preferred) preferred = timingJson(*e.preferred);
  QJsonValue limits(QJsonValue::Null);
  if (e.rangeLimits) {
    const monitor::RangeLimits& r = *e.rangeLimits;
    limits = QJsonObject{{"minVerticalHz", r.minVerticalHz},
                         {"maxVerticalHz", r.maxVerticalHz},
                         {"minHorizontalKHz", r.minHorizontalKHz},
                         {"maxHorizontalKHz", r.maxHorizontalKHz},
                         {"maxPixelClockMHz", numberOrNull(r.maxPixelClockMHz)}};
  }
  const bool haveVendor = !e.manufacturerId.empty();
  // The full name wins and the ID stands in for it; with both empty, textOrNull turns the result
  // into null.
  const std::string manufacturer = !info.manufacturer.empty() ? info.manufacturer : e.manufacturerId;
  // Fields with no value stay in the object as null, so its set of keys is fixed. The one stored
  // year goes to either "year" or "modelYear", the other being null. An empty EDID version makes
  // "digital" null, since its false would otherwise read as analog. The millimetre sizes come from
  // the preferred timing, not from the centimetre fields.
  return QJsonObject{
      {"manufacturerId", textOrNull(e.manufacturerId)},
      {"manufacturer", textOrNull(manufacturer)},
      {"productCode", haveVendor || !e.edidVersion.empty() ? QJsonValue(e.productCode) : QJsonValue(QJsonValue::Null)},
      {"serialNumber", e.serialNumber ? QJsonValue(static_cast<qint64>(*e.serialNumber)) : QJsonValue(QJsonValue::Null)},
      {"serial", textOrNull(e.serial)},
      {"name", textOrNull(e.name)},
      {"dataStrings", dataStrings},
      {"week", numberOrNull(e.week)},
      {"year", e.modelYear ? QJsonValue(QJsonValue::Null) : numberOrNull(e.year)},
      {"modelYear", e.modelYear ? numberOrNull(e.year) : QJsonValue(QJsonValue::Null)},
      {"edidVersion", textOrNull(e.edidVersion)},
      {"digital", e.edidVersion.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(e.digital)},
      {"widthCm", numberOrNull(e.widthCm)},
      {"heightCm", numberOrNull(e.heightCm)},
      {"widthMm", e.preferred ? numberOrNull(e.preferred->widthMm) : QJsonValue(QJsonValue::Null)},
      {"heightMm", e.preferred ? numberOrNull(e.preferred->heightMm) : QJsonValue(QJsonValue::Null)},
      {"gamma", e.gamma ? QJsonValue(twoDecimals(*e.gamma)) : QJsonValue(QJsonValue::Null)},
      {"preferred", preferred},
      {"establishedTimings", timingsJson(e.establishedTimings)},
      {"standardTimings", timingsJson(e.standardTimings)},
      {"detailedTimings", timingsJson(e.detailedTimings)},
      {"rangeLimits", limits},
      {"extensions", extensions},
      {"problems", problems},
  };
}

QJsonArray ratesJson(const std::vector<dd::ModeRate>& rates) {
  QJsonArray a;
  for (const dd::ModeRate& r : rates) {
    a.append(QJsonObject{{"refreshHz", twoDecimals(r.refreshHz)},
                         {"current", r.current},
                         {"preferred", r.preferred},
                         {"monitor", textOrNull(r.monitor)}});
  }
  return a;
}

QString rateLine(int32_t width, int32_t height, const std::vector<dd::ModeRate>& rates) {
  // The negative width pads on the right: "1920x1080" has 9 characters and gets 3 spaces.
  QString line = QString("   %1").arg(QString("%1x%2").arg(width).arg(height), -12);
  for (const dd::ModeRate& r : rates) {
    line += QString(" %1").arg(hz(r.refreshHz), 6);
    // Each mark takes its column even when blank, which keeps later rates aligned; the blanks at
    // the line's end are cut off below. 1920x1080 with a current, preferred 60 Hz and a plain 75
    // Hz gives "   1920x1080     60.00*+   75.00".
    line += r.current ? '*' : ' ';
    line += r.preferred ? '+' : ' ';
    // The comparison is with this exact text, so any other word from the monitor check shows only
    // in the JSON.
    line += r.monitor == "out of range" ? '!' : ' ';
  }
  while (line.endsWith(' ')) line.chop(1);
  return line;
}

QStringList monitorLines(const QString& output, const dd::MonitorInfo& info) {
  QStringList lines{"MONITOR"};
  const QString connector = info.connector.empty() ? "" : " (" + QString::fromStdString(info.connector) + ")";
  lines << "   Output: " + output + connector;
  // Everything after this reads the EDID, so the section ends here without one, at three lines.
  if (!info.edid) {
    lines << "   No EDID: the output does not say which monitor it drives";
    return lines;
  }
  const monitor::Edid& e = *info.edid;
  const auto orNone = [](const std::string& s) { return s.empty() ? QString("none") : QString::fromStdString(s); };
  lines << "   Name: " + orNone(e.name);
  const QString id = QString::fromStdString(e.manufacturerId);
  // With a name, the ID follows in brackets; without one, the ID stands alone, and "unknown"
  // appears only when both are empty.
  lines << "   Manufacturer: " +
               (info.manufacturer.empty() ? (id.isEmpty() ? "unknown" : id)
                                          : QString::fromStdString(info.manufacturer) + " (" + id + ")");
  // The serial number is tested for presence, not for zero, so a stored 0 prints as 0.
  lines << QString("   Product: %1, serial number %2, serial %3")
               .arg(e.productCode)
               .arg(e.serialNumber ? QString::number(*e.serialNumber) : "none", orNone(e.serial));
  for (const std::string& s : e.dataStrings) lines << "   Data string: " + QString::fromStdString(s);
  lines << "   Made: " + made(e);
  lines << QString("   EDID %1, %2 input").arg(orNone(e.edidVersion), e.digital ? "digital" : "analog");
  QString size = e.widthCm > 0 ? QString("%1 cm x %2 cm").arg(e.widthCm).arg(e.heightCm) : "not given";
  // The millimetres belong to the preferred timing and are added whether or not the centimetres
  // were given, as in "60 cm x 34 cm (597 mm x 336 mm)".
  if (e.preferred && e.preferred->widthMm > 0) {
    size += QString(" (%1 mm x %2 mm)").arg(e.preferred->widthMm).arg(e.preferred->heightMm);
  }
  lines << "   Size: " + size;
  if (e.gamma) lines << "   Gamma: " + QString::number(*e.gamma, 'f', 2);
  lines << "   Preferred mode: " +
               (e.preferred ? timingText(*e.preferred) + ", " + hz(e.preferred->pixelClockMHz) + " MHz" : "none");
  if (e.rangeLimits) {
    const monitor::RangeLimits& r = *e.rangeLimits;
    // A maximum clock of 0 means no limit was stated, which monitorJson writes as null.
    lines << QString("   Range limits: %1-%2 Hz, %3-%4 kHz, %5")
                 .arg(r.minVerticalHz)
                 .arg(r.maxVerticalHz)
                 .arg(r.minHorizontalKHz)
                 .arg(r.maxHorizontalKHz)
                 .arg(r.maxPixelClockMHz > 0 ? QString("max %1 MHz").arg(r.maxPixelClockMHz) : "no clock limit");
  } else {
    lines << "   Range limits: none";
  }
  QStringList extensions;
  for (const monitor::Extension& ext : e.extensions) extensions << extensionText(ext);
  // Semicolons part the extensions because extensionText already uses commas inside each one.
  lines << "   Extensions: " + (extensions.isEmpty() ? "none" : extensions.join("; "));
  if (e.problems.empty()) lines << "   Problems: none";
  for (const std::string& p : e.problems) lines << "   Problem: " + QString::fromStdString(p);
  return lines;
}

}  // namespace report
