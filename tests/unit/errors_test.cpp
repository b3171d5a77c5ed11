/*
 * Checks the text, address and exit status of run-time error reports. Some tests call the
 * formatters directly with a key and a location and compare the whole result, line ends included.
 * The others install a fake platform, raise an error inside exit_status_of, which hands back the
 * status the program would have ended with, and then read what reached the fake's streams. The
 * call site stored by note_call is shared state, so it has to be noted before the error that
 * should report it.
 */
#include "services/errors.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_platform.h"

namespace tival::services {
namespace {

struct ReportCase {
  // Different keys may share a text: 1 and 200 both expect "Unprintable error". Keys 7 and 0x9802
  // both say "Out of memory", but only 7 adds the module and address.
  std::uint16_t key;
  std::string expected;  // with @ standing for the location "1234:ABCD"
};

std::string located(std::string text) {
  // Only the first @ is replaced. A text without one, such as that of key 0x9800, comes back
  // unchanged.
  const auto at = text.find('@');
  if (at != std::string::npos) text.replace(at, 1, "1234:ABCD");
  return text;
}

TEST(ErrorReportTest, EveryKeyReportsItsExactBytes) {
  const std::string in_module = " in module TIVAL    at address @\r\n";
  const ReportCase cases[] = {
      {5, "\r\nIllegal function call" + in_module},
      {6, "\r\nOverflow" + in_module},
      {7, "\r\nOut of memory" + in_module},
      {11, "\r\nDivision by zero" + in_module},
      {16, "\r\nString formula too complex" + in_module},
      {52, "\r\nBad file name or number" + in_module},
      {53, "\r\nFile not found" + in_module},
      {54, "\r\nBad file mode" + in_module},
      {57, "\r\nDevice I/O error" + in_module},
      {64, "\r\nBad file name" + in_module},
      {68, "\r\nDevice unavailable" + in_module},
      {70, "\r\nPermission denied" + in_module},
      {71, "\r\nDisk not ready" + in_module},
      {72, "\r\nDisk-media error" + in_module},
      {75, "\r\nPath/File access error" + in_module},
      {76, "\r\nPath not found" + in_module},
      {1, "\r\nUnprintable error" + in_module},
      {200, "\r\nUnprintable error" + in_module},
      {0x9007, "\r\nOut of stack space" + in_module},
      {0x9400, "\r\nNo line number in module TIVAL    at address @\r\n"},
      {0x97FF, "\r\nNo line number in module TIVAL    at address @\r\n"},
      {0x9800, "\r\nRequires DOS 2.10 or later\r\n"},
      {0x9802, "\r\nOut of memory\r\n"},
  };
  for (const auto& c : cases) {
    // The key is printed in hexadecimal on failure, so a mismatch for key 54 reads "key 36".
    EXPECT_EQ(format_report(c.key, Location{0x1234, 0xABCD}), located(c.expected))
        << "key " << std::hex << c.key;
  }
}

TEST(ErrorReportTest, LowLevelFatalErrors) {
  EXPECT_EQ(format_low_level_report(LowLevelFatal::StackOverflow),
            "\r\nrun-time error R6000\r\n- stack overflow\r\n");
  EXPECT_EQ(format_low_level_report(LowLevelFatal::FloatingPointNotLoaded),
            "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
  EXPECT_EQ(format_low_level_report(LowLevelFatal::IntegerDivideByZero),
            "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

TEST(ErrorReportTest, TheLocationIsUpperCaseHexWithLeadingZeros) {
  const std::string report = format_report(53, Location{0x00A, 0xF});
  // If "at address" were absent, find would give npos and substr would throw, which also fails the
  // test.
  EXPECT_EQ(report.substr(report.find("at address")), "at address 000A:000F\r\n");
}

TEST(ErrorReportTest, AnErrorIsLocatedAtTheLastNotedSite) {
  testing::FakePlatform fake;
  fake.install();
  fake.streams.output_console = false;
  // The second site has the lower offset, so expecting 0320 shows that the latest call counts and
  // not the highest address.
  note_call(CallSite{Procedure::BlinkQuadrant, 0x0331});
  note_call(CallSite{Procedure::LoadPicture, 0x0320});
  EXPECT_EQ(current_location(), (Location{0x1400, 0x0320}));
  testing::exit_status_of([] { raise_error(Error::FileNotFound); });
  EXPECT_EQ(fake.streams.output, "\r\nFile not found in module TIVAL    at address 1400:0320\r\n");
}

TEST(ErrorReportTest, TheReportIsWrittenOneCharacterAtATime) {
  testing::FakePlatform fake;
  fake.install();
  fake.streams.output_console = false;
  EXPECT_EQ(testing::exit_status_of([] { raise_error(Error::BadFileMode); }), 54);
  // One write for each byte makes the two numbers equal; writing the whole report at once would
  // count as 1.
  EXPECT_EQ(static_cast<std::size_t>(fake.streams.output_writes), fake.streams.output.size());
  // The key can still be read after the exit has been caught, and equals the exit status.
  EXPECT_EQ(error_key(), 54);
}

TEST(ErrorReportTest, ALowLevelFatalErrorExitsWith255WithoutThePrompt) {
  testing::FakePlatform fake;
  fake.install();
  EXPECT_EQ(testing::exit_status_of([] { raise_low_level_fatal(LowLevelFatal::StackOverflow); }),
            255);
  EXPECT_EQ(fake.keyboard.waits, 0);
}

}  // namespace
}  // namespace tival::services
