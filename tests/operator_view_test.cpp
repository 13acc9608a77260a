#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "operations/ProductionRecord.h"
#include "operations/SerialBox.h"
#include "platform/record/OpenRecorder.h"
#include "support/BoardFrames.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

// What the operator sees is what is written: the serial number in its box,
// a serial number written before, the status line at every command's end.
namespace tavrel::testing {
namespace {

constexpr const char* kFileSerial = "TVD25060102";
constexpr const char* kModuleSerial = "TVD24050001";

// A module as it comes to the bench: its own identity, unlocked.
sim::SimulatedModule ModuleWithSerial(const std::string& serial) {
  const std::vector<std::uint8_t> image =
      MakeCodeFile(256, CodeFileIdentity{.serialNumber = serial, .dateCode = "240521"});
  return sim::SimulatedModule::FromSfpImage(image);
}

std::string ModuleSerial(const sim::SimulatedModule& module) {
  const auto a0 = module.Snapshot(0xA0);
  std::string serial(a0.begin() + 68, a0.begin() + 84);
  while (!serial.empty() && serial.back() == ' ') serial.pop_back();
  return serial;
}

// The bench: a folder holding the serial number's file, loaded, and a module
// of another serial number in the socket.
class OperatorViewTest : public DialogFixture {
 protected:
  OperatorViewTest() {
    dialog.settings.saveTime = "0";
    folder.Write(std::string(kFileSerial) + ".bin",
                 MakeCodeFile(256, CodeFileIdentity{.serialNumber = kFileSerial}));
    Insert(ModuleWithSerial(kModuleSerial));
    window.openAnswers.push_back(FileChoice{folder.File(std::string(kFileSerial) + ".bin"), 0});
    window.Click(ids::kLoadA0File);
  }

  std::string Status() const { return window.GetText(ids::kStatusLine); }

  // "保存码文件" of the module in the socket, into the folder.
  void SaveModule() {
    window.saveAnswers.push_back(FileChoice{folder.File("saved"), 0});
    window.Click(ids::kSaveCode);
  }

  // One round of the automatic mode on the module in the socket.
  void WriteAutomatically() {
    window.Click(ids::kAutoWrite);
    window.FireTimer(ids::kAutoWriteTimer);
    window.Click(ids::kAutoWrite);
  }

  TempFolder folder;
};

// "写A0" and the automatic job write only an image whose serial number the
// 序列号 box shows; else nothing, and the status names both.
TEST_F(OperatorViewTest, AWriteGoesAheadOnlyWhenTheSerialBoxShowsTheImagesSerialNumber) {
  const std::string refused =
      std::string("序列号框 ") + kModuleSerial + " 与码 " + kFileSerial + " 不符, 未写码";
  struct Case {
    const char* name;
    std::function<void()> before;
    bool automatic;
    std::string status;  // refused: this text; written: empty
    std::string moduleSerialAfter;
  };
  const Case cases[] = {
      {"the file as loaded, by 写A0", [] {}, false, "", kFileSerial},
      {"the file as loaded, by the automatic job", [] {}, true, "", kFileSerial},
      {"another module saved since, by 写A0", [this] { SaveModule(); }, false, refused,
       kModuleSerial},
      {"another module saved since, by the automatic job", [this] { SaveModule(); }, true, refused,
       kModuleSerial},
      {"the entry picked again after the save",
       [this] {
         SaveModule();
         window.UserSelect(ids::kSnList, 0);
       },
       false, "", kFileSerial},
      {"a typed serial number longer than its field",
       [this] { window.Type(ids::kSnList, "TVD250601020000001"); }, false,
       "序列号框 TVD250601020000001 与码 TVD2506010200000 不符, 未写码", kModuleSerial},
      {"a serial number typed into the box, by 写A0",
       [this] { window.Type(ids::kSnList, "TVD25069999"); }, false, "", "TVD25069999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Insert(ModuleWithSerial(kModuleSerial));
    window.UserSelect(ids::kSnList, 0);
    window.messages.clear();
    c.before();
    window.messages.clear();
    board.ClearRecords();

    if (c.automatic) {
      WriteAutomatically();
    } else {
      window.Click(ids::kWriteA0);
    }

    EXPECT_EQ(ModuleSerial(board.module()), c.moduleSerialAfter);
    if (c.status.empty()) {
      EXPECT_TRUE(Status().starts_with(c.automatic ? "写 码 成 功!" : "A0码写入成功!")) << Status();
      continue;
    }
    EXPECT_EQ(Status(), c.status);
    const std::vector<Frame> sent = Transactions(board);
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Frame& frame) {
      return frame.command == kWriteCmd;
    })) << "nothing is sent to the module, not even the password";
    if (c.automatic) {
      EXPECT_TRUE(window.IsVisible(ids::kFailMark));
    } else {
      ASSERT_EQ(window.messages.size(), 1u);
      EXPECT_EQ(window.messages[0].text, "A0 码写失败!\n" + c.status);
    }
  }
}

TEST(SerialBoxText, TheImagesSerialNumberAsTheBoxShowsIt) {
  std::vector<std::uint8_t> image =
      MakeCodeFile(256, CodeFileIdentity{.serialNumber = "SN 7  "});  // inner blank kept
  EXPECT_EQ(ImageSerialAsShown(image.data(), "SFP"), "SN 7");
  // A CMIS image keeps its serial number on page 00h, behind its lower page.
  std::vector<std::uint8_t> cmis(256, 0);
  std::copy_n("CMIS0042        ", 16, cmis.begin() + 166);
  EXPECT_EQ(ImageSerialAsShown(cmis.data(), "QSFP-DD"), "CMIS0042");
}

// ---- A serial number the record holds as written

class RepeatedSerialTest : public OperatorViewTest {
 protected:
  RepeatedSerialTest() {
    AppConfig recordConfig;
    recordConfig.recordDatabase = folder.File("record.db");
    recordConfig.benchName = "line-1 bench 2";
    opened = OpenRecorder(recordConfig);
    dialog.recorder = opened.recorder.get();
  }

  int Rows() {
    return static_cast<int>(dialog.recorder->Rows().value_or(std::vector<RecordRow>{}).size());
  }

  // A module of this serial number written before, on bench "line-1 bench 2".
  void RecordEarlierPass() {
    const std::string key = SerialKeyOfText(kFileSerial);
    ASSERT_TRUE(dialog.recorder->Add({"SFP", "", kFileSerial, "", key}, true, "").kept());
  }

  OpenedRecord opened;
};

TEST_F(RepeatedSerialTest, WriteA0AsksBeforeARepeatAndItsSuccessKeepsTheWarning) {
  struct Case {
    const char* name;
    bool earlierPass;
    std::optional<bool> answer;  // none: no question
    std::string moduleSerialAfter;
  };
  const Case cases[] = {
      {"a serial number never written", false, std::nullopt, kFileSerial},
      {"a repeat the operator declines", true, false, kModuleSerial},
      {"a repeat the operator confirms", true, true, kFileSerial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlierPass) RecordEarlierPass();
    Insert(ModuleWithSerial(kModuleSerial));
    window.questions.clear();
    if (c.answer) window.yesNoAnswers.push_back(*c.answer);
    const int rowsBefore = Rows();
    const int times = dialog.recorder->TimesWritten(SerialKeyOfText(kFileSerial)).value_or(0);
    const std::string timesText = "已写入过 " + std::to_string(times) + " 个模块";

    window.Click(ids::kWriteA0);

    EXPECT_EQ(ModuleSerial(board.module()), c.moduleSerialAfter);
    if (!c.answer) {
      EXPECT_TRUE(window.questions.empty());
      EXPECT_EQ(Status().find("SN重复"), std::string::npos) << Status();
      continue;
    }
    ASSERT_EQ(window.questions.size(), 1u);
    const std::string& question = window.questions[0];
    for (const std::string& part : {std::string(kFileSerial), timesText,
                                    std::string("line-1 bench 2"), std::string("仍要写入吗?")}) {
      EXPECT_NE(question.find(part), std::string::npos) << part << " in " << question;
    }
    if (*c.answer) {
      EXPECT_TRUE(Status().starts_with("A0码写入成功! 用时 ")) << Status();
      EXPECT_TRUE(Status().ends_with("  SN重复 (" + timesText + "): " + kFileSerial)) << Status();
      EXPECT_EQ(Rows(), rowsBefore + 1);
    } else {
      EXPECT_EQ(Status(), RepeatedSerialText(kFileSerial, times) + ", 未写码");
      EXPECT_EQ(Rows(), rowsBefore) << "a declined write leaves no row";
      EXPECT_TRUE(window.messages.empty());
    }
  }
}

// ---- Every command's end says how it ended

// An earlier command's words must not stand beside this one's result.
TEST_F(OperatorViewTest, EveryCommandEndsWithItsOwnWords) {
  struct Case {
    const char* name;
    std::function<void()> command;
    std::string status;
  };
  const Case cases[] = {
      {"保存码文件 saved",
       [this] {
         window.saveAnswers.push_back(FileChoice{folder.File("m"), 0});
         window.Click(ids::kSaveCode);
       },
       "码文件已保存: " + folder.File("m.bin")},
      {"保存码文件 cancelled",
       [this] {
         window.saveAnswers.push_back(std::nullopt);
         window.Click(ids::kSaveCode);
       },
       "码文件未保存"},
      {"保存码文件 over a file kept",
       [this] {
         WriteBytes(folder.File("kept.bin"), {1, 2, 3});
         window.saveAnswers.push_back(FileChoice{folder.File("kept"), 0});
         window.yesNoAnswers.push_back(false);
         window.Click(ids::kSaveCode);
       },
       "码文件未保存: " + folder.File("kept.bin") + " 已存在"},
      {"读A2 of a CMIS module",
       [this] {
         SetModuleType("QSFP-DD");
         window.Click(ids::kReadA2);
       },
       "模块类型 \"QSFP-DD\" 不能读"},
      {"读A0 of a typed type",
       [this] {
         SetModuleType("GBIC");
         window.Click(ids::kReadA0);
       },
       "模块类型 \"GBIC\" 不能读"},
      {"开始自动写码 without a board",
       [this] {
         board.Unplug();
         window.Click(ids::kAutoWrite);
       },
       "Cannot find USB device!  自动写码未开始"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Insert(ModuleWithSerial(kModuleSerial));
    SetModuleType("SFP");
    dialog.ShowStatus("A0 write err!");
    c.command();
    EXPECT_EQ(Status(), c.status);
    board.PlugIn();
  }
  // The mode did not start: its button still offers the start.
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "开始自动写码");
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));
}

// A one-channel module after a four-lane one: its channels 2 to 4 are empty.
TEST_F(OperatorViewTest, DiagnosticBoxesAModuleDoesNotHaveAreEmpty) {
  Insert(sim::MakeDemoModule("QSFP"));
  SetModuleType("QSFP");
  window.Click(ids::kRefresh);
  ASSERT_FALSE(window.GetText(ids::kDdmBias4).empty());

  for (const char* type : {"SFP", "XFP"}) {
    SCOPED_TRACE(type);
    Insert(sim::MakeDemoModule(type));
    SetModuleType(type);
    window.Click(ids::kRefresh);
    EXPECT_FALSE(window.GetText(ids::kDdmBias1).empty());
    for (const int box : {ids::kDdmBias2, ids::kDdmTx2, ids::kDdmRx2, ids::kDdmBias3, ids::kDdmTx3,
                          ids::kDdmRx3, ids::kDdmBias4, ids::kDdmTx4, ids::kDdmRx4}) {
      EXPECT_EQ(window.GetText(box), "") << box;
    }
  }
}

}  // namespace
}  // namespace tavrel::testing
