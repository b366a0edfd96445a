// Prints the "monitor" object Valdoro's report gives for an EDID file: edid_json FILE.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>

#include "display_driver/monitor/edid.h"
#include "display_driver/monitor/pnp_ids.h"
#include "main_window/monitor_report.h"

// Exit status 2 means a wrong number of arguments, 1 a file that could not be opened, 0 all else,
// whatever the decoder made of the bytes.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 1;
  // The extra parentheses keep this from being parsed as the declaration of a function.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  dd::MonitorInfo info;
  info.edid = monitor::decodeEdid(bytes);
  // Needs the decoded ID, so it comes after the line that fills info.edid.
  info.manufacturer = monitor::manufacturerName(info.edid->manufacturerId);
  const QByteArray json = QJsonDocument(report::monitorJson(info).toObject()).toJson();
  std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
  return 0;
}
