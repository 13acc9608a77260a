/*
 * Gives one name to each number by which the templates, the notification routing and the colour
 * table refer to a control. All are plain ints in one namespace, so the compiler cannot tell when
 * a number of one dialog is used with another; a number has meaning only together with its
 * template. The About command reaches OnCommand() beside the main window's controls, so its 16
 * must stay unused by them.
 */
#pragma once

// Control identifiers of the dialog templates: main window 102, settings 130
// and About 100. Identifiers repeat between templates (1014 is "HighAuto" in
// the main window and the first password box in the settings dialog).
namespace tavrel::ids {

// Main window, template 102.
inline constexpr int kHexGrid = 1000;
inline constexpr int kVendorName = 1002;
inline constexpr int kVendorPn = 1003;
inline constexpr int kVendorRev = 1004;
inline constexpr int kDate = 1005;
inline constexpr int kBitRate = 1006;
inline constexpr int kWavelength = 1007;
inline constexpr int kLength = 1008;
inline constexpr int kSnList = 1009;
inline constexpr int kLoadA0File = 1010;
inline constexpr int kStatusLine = 1011;
inline constexpr int kModuleType = 1012;
inline constexpr int kA0Check = 1013;
inline constexpr int kHighAuto = 1014;
inline constexpr int kHighPartList = 1015;
inline constexpr int kPwdCheck = 1018;
inline constexpr int kReadA0 = 1022;
inline constexpr int kReadA2 = 1023;
inline constexpr int kWriteA0 = 1024;
inline constexpr int kWriteOther = 1025;
inline constexpr int kImportFile = 1026;
inline constexpr int kImportPath = 1027;
inline constexpr int kWriteAddress = 1028;
inline constexpr int kAutoWrite = 1029;
inline constexpr int kOkMark = 1030;
inline constexpr int kFailMark = 1031;
inline constexpr int kClearA0High = 1032;
inline constexpr int kClearA2High = 1033;
inline constexpr int kSetParameter = 1034;
inline constexpr int kSnDuplicateMark = 1035;
inline constexpr int kFixed384 = 1036;
inline constexpr int kTextPane = 1037;
// Gaps in the main window's numbers are not all free: the template writes 1038 to 1045 and 1049 to
// 1053 as plain numbers for its labels, so a new control must not take them.
inline constexpr int kDdmGroup = 1046;
inline constexpr int kLabelKm = 1047;
inline constexpr int kLabelBitRateUnit = 1048;
inline constexpr int kDdmTemp = 1054;
inline constexpr int kDdmVcc = 1055;
inline constexpr int kDdmBias1 = 1056;
inline constexpr int kDdmTx1 = 1057;
inline constexpr int kDdmRx1 = 1058;
inline constexpr int kRefresh = 1059;
inline constexpr int kMonitor = 1060;
// Columns 2 to 4 take three numbers each, in the order bias, Tx, Rx: column n starts at 1061 + 3 *
// (n - 2), so column 4 starts at 1067. The run is not joined to 1054..1058, because 1059 and 1060
// are buttons; kDdmBoxes skips these two for the same reason.
inline constexpr int kDdmBias2 = 1061;
inline constexpr int kDdmTx2 = 1062;
inline constexpr int kDdmRx2 = 1063;
inline constexpr int kDdmBias3 = 1064;
inline constexpr int kDdmTx3 = 1065;
inline constexpr int kDdmRx3 = 1066;
inline constexpr int kDdmBias4 = 1067;
inline constexpr int kDdmTx4 = 1068;
inline constexpr int kDdmRx4 = 1069;
inline constexpr int kA0LowPathLabel = 1070;
inline constexpr int kChooseA0Low = 1071;
inline constexpr int kA0HighPathLabel = 1072;
inline constexpr int kChooseA0High = 1073;
inline constexpr int kA2HighPathLabel = 1074;
inline constexpr int kChooseA2High = 1075;
inline constexpr int kMerge = 1076;
inline constexpr int kLink = 1077;
inline constexpr int kLinkLabel = 1078;
inline constexpr int kMergeGroup = 1079;
inline constexpr int kSaveCode = 1080;
inline constexpr int kWriteAddressLabel = 1081;
inline constexpr int kSplit = 1082;

// Settings dialog, template 130.
inline constexpr int kSetOk = 1;
// OK as 1 and Cancel as 2 match the standard Windows button numbers IDOK and IDCANCEL.
inline constexpr int kSetCancel = 2;
inline constexpr int kPassword1 = 1014;
inline constexpr int kPassword2 = 1015;
inline constexpr int kPassword3 = 1016;
inline constexpr int kPassword4 = 1017;
inline constexpr int kInitTime = 1019;
inline constexpr int kSaveTime = 1020;
inline constexpr int kWriteByte = 1021;
// Also the number of kSaveCode in the main window, so it must be looked up in the settings
// template only.
inline constexpr int kNotWriteA0High = 1080;

// About box, template 100.
inline constexpr int kAboutOk = 1;
inline constexpr int kAboutVersion = 1101;
inline constexpr int kAboutNotice = 1102;
inline constexpr int kAboutIcon = 1103;

// Window timers of the main window.
inline constexpr int kAutoWriteTimer = 1;
// Timer numbers arrive through OnTimer() and not OnCommand(), so these small values do not clash
// with the buttons numbered 1 and 2.
inline constexpr int kFixed384Timer = 2;
inline constexpr int kMonitorTimer = 3;

// The system-menu command of the About item.
inline constexpr int kAboutCommand = 16;

}  // namespace tavrel::ids
