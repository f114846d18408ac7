/*
 * Tests how the options record is loaded and how the two package files are validated before a run.
 * Each test writes files to a fake platform, calls LoadOptions or ValidateConfiguration on a Run
 * built over it, and then looks at the run's state, the screen text and the diagnostics. A call
 * that ends the run does so by throwing RunEnd, which RunToEnd turns into an exit code. The two
 * functions differ in strictness: loading accepts a short or empty options file, while validation
 * demands the exact size and signature.
 */
#include "config/options.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "fault_file_system.h"
#include "package_fixture.h"

namespace zelmor::testing {
namespace {

struct OptionsTest : ::testing::Test {
  OptionsTest() { InstallBoard(fake); }
  // The exit code when the call ends the run, -1 when it returns.
  template <typename Body>
  int RunToEnd(Body body) {
    try {
      body();
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  // Must be declared before run, which is built from fake.Get(): members are initialised in order
  // of declaration.
  FakePlatform fake;
  zelmor::Run run{fake.Get()};
};

// In byte 283 the bit 0x40 is sound, 0x08 the notices and 0x04 the count reset, so 0x0C gives the
// last two. 0xB3 sets the five other bits and must switch on nothing; byte 284 must have no
// influence, even at 0xFF. Sound is stored in the run, while the other two flags come back as the
// return value.
TEST_F(OptionsTest, LoadOptionsDecodesTheFlagsItUses) {
  struct Case {
    uint8_t byte283, byte284;
    bool sound, notices, count_reset;
  } cases[] = {
      {0x40, 0x00, true, false, false},  {0x0C, 0x00, false, true, true},
      {0x08, 0x00, false, true, false},  {0x04, 0x00, false, false, true},
      {0x00, 0xFF, false, false, false}, {0xFF, 0xFF, true, true, true},
      {0xB3, 0x00, false, false, false}, {0x4C, 0x4C, true, true, true},
  };
  for (const Case& c : cases) {
    PackageOptions options;
    options.flags1 = c.byte283;
    options.flags2 = c.byte284;
    fake.WriteFile(kOptionsFile, OptionsBytes(options));
    PassFlags flags = LoadOptions(run);
    EXPECT_EQ(run.sound_enabled, c.sound) << int{c.byte283};
    EXPECT_EQ(flags.notices, c.notices) << int{c.byte283};
    EXPECT_EQ(flags.count_reset, c.count_reset) << int{c.byte283};
    EXPECT_EQ(run.options.bytes[283], c.byte283);
    EXPECT_EQ(run.current_file_id, FileId::kOptions);
    EXPECT_FALSE(run.IsOpen(handle::kOptions));
  }
}

// Both loads use the same Run, so the 880 shows that the second load replaces a record already in
// memory.
TEST_F(OptionsTest, LoadOptionsReadsTheRecordAfreshEachTime) {
  PackageOptions options;
  options.tone_frequency = 440;
  fake.WriteFile(kOptionsFile, OptionsBytes(options));
  LoadOptions(run);
  EXPECT_EQ(run.options.ToneFrequency(), 440);
  EXPECT_EQ(run.options.Signature(), "v1.0 ");
  options.tone_frequency = 880;
  fake.WriteFile(kOptionsFile, OptionsBytes(options));
  LoadOptions(run);
  EXPECT_EQ(run.options.ToneFrequency(), 880);
}

// A short Quorvan.opt supplies what it has; the rest of the record is zero.
TEST_F(OptionsTest, AShortOptionsFileLeavesTheRestOfTheRecordZero) {
  // The full record with all its flags set is loaded first, so that bytes left over from it would
  // show after the short file. The 30 bytes written next do not reach byte 283, which must go back
  // to 0 and take sound and notices with it.
  PackageOptions options;
  options.flags1 = 0xFF;
  fake.WriteFile(kOptionsFile, OptionsBytes(options));
  LoadOptions(run);
  EXPECT_TRUE(run.sound_enabled);
  fake.WriteFile(kOptionsFile, OptionsBytes().substr(0, 30));
  PassFlags flags = LoadOptions(run);
  EXPECT_FALSE(run.sound_enabled);
  EXPECT_FALSE(flags.notices);
  EXPECT_EQ(run.options.bytes[29], 0);
  EXPECT_EQ(run.options.bytes[283], 0);
  fake.WriteFile(kOptionsFile, "");
  // An empty file still counts as present: the load returns, where a missing file ends the run.
  EXPECT_EQ(RunToEnd([&] { LoadOptions(run); }), -1);
}

// The stop is a regular end with exit code 0, so a caller cannot tell it from success by the code;
// only the screen and standard error show it.
TEST_F(OptionsTest, AMissingOptionsFileIsTheNotConfiguredStop) {
  std::remove(fake.Host(kOptionsFile).c_str());
  EXPECT_EQ(RunToEnd([&] { LoadOptions(run); }), 0);
  EXPECT_EQ(fake.screen.TextDump(), "Quorvandix NOT Configured.  Exiting...\n");
  EXPECT_EQ(run.current_file_id, FileId::kOptions);
}

// The not-configured stop of a missing Quorvan.opt says why on standard error: the file itself,
// or a home directory that the host does not have, or cannot even look for.
TEST_F(OptionsTest, AMissingOptionsFileSaysWhatWasLookedAt) {
  // Common host file systems allow 255 bytes in a name, so 300 makes the lookup itself fail, which
  // is a different case from a directory that is not there.
  const std::string long_name(300, 'Q');
  struct Case {
    std::string quorvan;
    std::string line;  // after "Zelmor: not configured: "; @NAME is NAME below drive C
  } cases[] = {
      {"C:\\QUORVAN",
       "C:\\QUORVAN\\Quorvan.opt (@QUORVAN/Quorvan.opt) is missing, or another "
       "program holds it deny-read."},
      {"C:\\GONE\\QUORVAN",
       "the home directory C:\\GONE\\QUORVAN\\ (from QUORVAN) does not "
       "exist on this host: @GONE is missing."},
      {"C:\\" + long_name, "C:\\" + long_name +
                               "\\Quorvan.opt cannot be looked for: its path "
                               "gives DOS error 64."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quorvan);
    FakePlatform local;
    InstallBoard(local);
    std::remove(local.Host(kOptionsFile).c_str());
    local.environment.entries = {"QUORVAN=" + c.quorvan};
    zelmor::Run r(local.Get());
    EXPECT_EQ(RunToEnd([&] { LoadOptions(r); }), 0);
    EXPECT_EQ(local.screen.TextDump(), "Quorvandix NOT Configured.  Exiting...\n");
    std::string line = c.line;
    // "@NAME" is the host path of NAME below drive C, in the host's spelling.
    for (size_t at; (at = line.find('@')) != std::string::npos;) {
      const size_t end = line.find_first_of(" ):", at);
      line.replace(at, end - at, local.Host(line.substr(at + 1, end - at - 1)));
    }
    EXPECT_EQ(local.diagnostics, std::vector<std::string>{"Zelmor: not configured: " + line});
  }
}

// The two files have different size rules. Quorvan.cfg needs at least one whole record, so 87 and
// 100 bytes pass and 86 fail; Quorvan.opt must be exactly 285 bytes, so 284 and 286 both fail. The
// signature is compared exactly, including the case of its first letter and the blank at its end.
TEST_F(OptionsTest, ValidationRefusesUnusablePackageFiles) {
  const std::string good = OptionsBytes();
  std::string capital = good;
  capital[0] = 'V';
  std::string no_blank = good;
  no_blank[4] = '_';
  // The stop's line on standard error, after "Zelmor: not configured: " (@: the file's host
  // path).
  const std::string short_config = "C:\\QUORVAN\\Quorvan.cfg holds no whole record of 87 bytes.";
  const std::string not_options =
      "C:\\QUORVAN\\Quorvan.opt is not an options file of 285 bytes beginning with \"v1.0 \".";
  struct Case {
    std::string name;
    std::string options;
    std::string config;  // "-" for none
    bool passes;
    std::string why;
  } cases[] = {
      {"good", good, std::string(87, 'c'), true, ""},
      {"long config", good, std::string(100, 'c'), true, ""},
      {"config 86", good, std::string(86, 'c'), false, short_config},
      {"empty config", good, "", false, short_config},
      {"no config", good, "-", false,
       "C:\\QUORVAN\\Quorvan.cfg (@) is missing, or another program holds it deny-read."},
      {"options 284", good.substr(0, 284), std::string(87, 'c'), false, not_options},
      {"options 286", good + "x", std::string(87, 'c'), false, not_options},
      {"upper-case V", capital, std::string(87, 'c'), false, not_options},
      {"no fifth blank", no_blank, std::string(87, 'c'), false, not_options},
      {"empty options", "", std::string(87, 'c'), false, not_options},
      {"binary options", std::string(285, '\xFF'), std::string(87, '\0'), false, not_options},
      {"huge options", good + std::string(100000, '\0'), std::string(87, 'c'), false, not_options},
  };
  // A platform of its own for each case keeps the screen and the diagnostics empty at the start,
  // so both can be compared whole.
  for (const Case& c : cases) {
    FakePlatform local;
    InstallBoard(local);
    local.WriteFile(kOptionsFile, c.options);
    if (c.config == "-") {
      std::remove(local.Host(kRunConfigFile).c_str());
    } else {
      local.WriteFile(kRunConfigFile, c.config);
    }
    zelmor::Run r(local.Get());
    int exit_code = RunToEnd([&] { ValidateConfiguration(r); });
    EXPECT_EQ(r.current_proc_id, ProcId::kValidateConfiguration) << c.name;
    EXPECT_TRUE(r.armed[static_cast<int>(HandlerInstance::kConfiguration)]) << c.name;
    // Handle numbers start at 1. No file may stay open, whether the validation passes or stops the
    // run.
    for (int h = 1; h < handle::kCount; ++h) EXPECT_FALSE(r.IsOpen(h)) << c.name;
    if (c.passes) {
      EXPECT_EQ(exit_code, -1) << c.name;
      EXPECT_EQ(local.screen.TextDump(), "") << c.name;
      // Checked for passing cases only: a stop leaves the id of the file it was working on, which
      // differs between the cases.
      EXPECT_EQ(r.current_file_id, FileId::kOptions) << c.name;
    } else {
      EXPECT_EQ(exit_code, 0) << c.name;
      EXPECT_EQ(local.screen.TextDump(), "Quorvandix NOT Configured.  Exiting...\n") << c.name;
    }
    std::string why = c.why;
    if (size_t at = why.find('@'); at != std::string::npos)
      why.replace(at, 1, local.Host(kRunConfigFile));
    // A configuration that passes must leave standard error empty, not merely free of the stop's
    // line.
    const std::vector<std::string> lines =
        c.passes ? std::vector<std::string>{}
                 : std::vector<std::string>{"Zelmor: not configured: " + why};
    EXPECT_EQ(local.diagnostics, lines) << c.name;
  }
}

// The files are only read: what the validation saw is still there, byte for byte.
TEST_F(OptionsTest, ValidationWritesNothing) {
  // Both files are unusable here, the options with 5 bytes too many and the config one byte short,
  // so the validation takes its stop path. The exit code is left unchecked, since only the file
  // contents matter.
  const std::string options = OptionsBytes() + "extra";
  fake.WriteFile(kOptionsFile, options);
  fake.WriteFile(kRunConfigFile, std::string(86, 'c'));
  RunToEnd([&] { ValidateConfiguration(run); });
  EXPECT_EQ(fake.ReadFile(kOptionsFile), options);
  EXPECT_EQ(fake.ReadFile(kRunConfigFile), std::string(86, 'c'));
}

// Which file the handler names: 4 from the opening of Quorvan.cfg, 5 for Quorvan.opt.
TEST_F(OptionsTest, FailuresNameTheFileBeingWorkedOn) {
  struct Case {
    std::string path;
    int file_id;
  } cases[] = {{"Quorvan.cfg", 4}, {"Quorvan.opt", 5}};
  for (const Case& c : cases) {
    FakePlatform local;
    InstallBoard(local);
    FaultInjectingFileSystem faults(local.host_files.get());
    local.files = &faults;
    faults.FailPath(c.path, dos::kDiskNotReady, 1);
    zelmor::Run r(local.Get());
    // Static so that the handler can set them without capturing anything. They keep their values
    // between cases: if the handler were not called for the second file, named would still be 4
    // and fail against 5.
    static int named = 0;
    static HandlerInstance instance;
    r.error_handler = [](zelmor::Run& failed, const DosError& error) {
      named = static_cast<int>(failed.current_file_id);
      instance = failed.HandlingInstance();
      // Ending the run with the error's own code lets RunToEnd return it, which shows that the
      // injected fault, and no other stop, ended the validation.
      EndRun(error.code);
    };
    // A fault in Quorvan.opt is expected to reach the start-up instance, so that one is armed
    // beforehand; ValidateConfiguration arms the configuration instance itself.
    r.Arm(HandlerInstance::kStartUp);
    EXPECT_EQ(RunToEnd([&] { ValidateConfiguration(r); }), dos::kDiskNotReady) << c.path;
    EXPECT_EQ(named, c.file_id) << c.path;
    // The options reader belongs to the start-up group, the validation to the configuration one.
    EXPECT_EQ(instance,
              c.file_id == 4 ? HandlerInstance::kConfiguration : HandlerInstance::kStartUp)
        << c.path;
  }
}

}  // namespace
}  // namespace zelmor::testing
