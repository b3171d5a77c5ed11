// The manual page against the code: its table of addresses is the code's call sites,
// its messages are the catalogue's texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/termination.h"
#include "show/call_sites.h"

namespace tival::show {
namespace {

std::vector<std::string> manual_lines() {
  std::ifstream file(TIVAL_MANUAL);
  EXPECT_TRUE(file.good()) << TIVAL_MANUAL;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The lines of the section from its .SH or .SS heading to the next heading of that level.
std::vector<std::string> section(const std::vector<std::string>& lines,
                                 const std::string& heading) {
  const std::string level = heading.substr(0, 3);
  std::vector<std::string> found;
  bool inside = false;
  for (const auto& line : lines) {
    if (line.starts_with(level) || (level == ".SS" && line.starts_with(".SH"))) {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (inside) found.push_back(line);
  }
  return found;
}

std::string address_of(const CallSite& site) {
  const services::Location location = site.location();
  std::array<char, 10> text{};
  std::snprintf(text.data(), text.size(), "%04X:%04X", location.segment, location.offset);
  return text.data();
}

TEST(ManualTest, TheAddressTableIsTheCodesCallSites) {
  const auto lines = section(manual_lines(), ".SS Addresses");
  std::vector<std::string> rows;  // "ADDRESS what" in the manual's order
  const std::regex address_line(R"(^\.B ([0-9A-F]{4}:[0-9A-F]{4})$)");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch match;
    if (std::regex_match(lines[i], match, address_line))
      rows.push_back(match[1].str() + " " + lines[i + 1]);
  }
  std::vector<std::string> expected;
  for (const SiteCall& call : site_calls()) {
    expected.push_back(address_of(call.site) + " " + call.call);
  }
  EXPECT_EQ(rows, expected) << "the table the manual should hold:\n" << manual_address_table();
  // The table's markup as made from the call sites stands in the section whole.
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  EXPECT_NE(text.find(manual_address_table()), std::string::npos);
}

TEST(ManualTest, EveryMessageItNamesIsTheCataloguesTextForItsCode) {
  const auto lines = section(manual_lines(), ".SH DIAGNOSTICS");
  const std::regex message_line(R"re(^\.BR "([^"]+)" " \((\d+)\)"$)re");
  std::vector<int> codes;
  for (const auto& line : lines) {
    std::smatch match;
    if (!std::regex_match(line, match, message_line)) continue;
    const int code = std::stoi(match[2].str());
    codes.push_back(code);
    EXPECT_EQ(match[1].str(), services::message_for_key(static_cast<std::uint16_t>(code)))
        << "code " << code;
  }
  // The errors the show can meet on Linux: the display, the drawing and the files.
  for (int code : {5, 6, 7, 53, 54, 57, 68, 70, 71, 72, 75}) {
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end())
        << "code " << code << " is not explained";
  }
}

TEST(ManualTest, TheExitStatusesAreTheCodes) {
  const auto lines = section(manual_lines(), ".SH EXIT STATUS");
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  const struct {
    const char* what;
    int status;
  } statuses[] = {
      {"a start-up error", services::exit_status_for(0x9800, 0)},
      {"a low-level fatal error", services::exit_status_low_level_fatal},
      {"SIGTERM", services::exit_status_for(0, 15)},
      {"SIGHUP", services::exit_status_for(0, 1)},
      {"SIGINT", services::exit_status_for(0, 2)},
  };
  for (const auto& s : statuses) {
    EXPECT_NE(text.find(".B " + std::to_string(s.status) + "\n"), std::string::npos)
        << s.what << ": " << s.status;
  }
}

}  // namespace
}  // namespace tival::show
