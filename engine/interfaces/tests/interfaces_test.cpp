// The engine interfaces are called across libraries by virtual slot, so a reordered, missing or
// extra virtual function (a virtual destructor adds two) silently calls the wrong operation in
// another library. These tests pin every slot number and the records whose layout is shared.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IOutputImageData.h"
#include "Common/ISourceCommon.h"
#include "engine/interfaces/DeviceList.h"
#include "engine/interfaces/ISourceCamera.h"
#include "engine/interfaces/ICore.h"
#include "engine/interfaces/IDoFilterNotify.h"
#include "Common/WorkThread.h"  // IDoWork
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceDesktop.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/ITextProcessor.h"
#include "engine/interfaces/TextRecords.h"
#include "engine/interfaces/IPlayer.h"
#include "engine/interfaces/IRecord.h"
#include "engine/interfaces/IMixer.h"

namespace {

// Slot of a virtual member function. In the Itanium C++ ABI a pointer to a virtual member
// function holds 1 + the byte offset of its entry in the virtual table; -1 for a non-virtual one.
template <class F>
long SlotOf(F f) {
  // Mirrors the two words of an Itanium pointer to member function: the function address or the
  // virtual-table offset plus one, and the adjustment applied to `this`.
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  // Stops the build on an ABI whose pointers to member functions do not have this two-word layout,
  // where the slot arithmetic below would read garbage.
  static_assert(sizeof(F) == sizeof(Rep));
  Rep rep;
  // Copies the bytes instead of casting, so reading the pointer's representation stays well
  // defined.
  std::memcpy(&rep, &f, sizeof rep);
  // Function addresses are even, so an even word is a plain address. Returning -1 for it makes a
  // member that lost its `virtual` fail every slot check instead of passing by chance.
  if ((rep.ptr & 1) == 0) return -1;
  // Turns the byte offset into a slot index. With 8-byte pointers, slot 7 is stored as 1 + 56 =
  // 57, and (57 - 1) / 8 = 7. The offset counts from the table's address point, so slot 0 is the
  // first virtual function declared in the root of the hierarchy.
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// One expectation: a readable member name plus the slot the compiler gave it and the slot the
// other libraries depend on.
struct SlotCase {
  const char* name;
  long actual;
  long expected;
};

// Stringises class and member into the failure label, e.g. "IRecord::Start". `fn` must name a
// single, non-overloaded member of `cls`, or the template in SlotOf cannot deduce its type and the
// build fails.
#define SLOT(cls, fn, n) SlotCase{#cls "::" #fn, SlotOf(&cls::fn), n}

// Uses EXPECT rather than ASSERT so that one run reports every misplaced slot, each labelled with
// its member, not just the first.
void ExpectSlots(const std::vector<SlotCase>& cases) {
  for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Every source continues the common source order. IOutputImageData::GetImageData and
// ISourceCommon::GetImageData must both be slot 0, so any source can be handed out as a frame
// producer, and each source's own operations start at slot 7, right after SetFramePeriod at 6.
TEST(EngineInterfaces, SourceSlotsFollowTheCommonSourceOrder) {
  // Members shared with ISourceCommon are checked only through ISourceCommon; each derived
  // interface lists only the slots it adds.
  ExpectSlots({
      SLOT(IOutputImageData, GetImageData, 0),
      SLOT(ISourceCommon, GetImageData, 0), SLOT(ISourceCommon, Init, 1), SLOT(ISourceCommon, Release, 2),
      SLOT(ISourceCommon, Start, 3), SLOT(ISourceCommon, Stop, 4), SLOT(ISourceCommon, Pause, 5),
      SLOT(ISourceCommon, SetFramePeriod, 6),
      // Picture slide show.
      SLOT(ISourceImage, AddPicture, 7), SLOT(ISourceImage, RemovePictures, 8),
      SLOT(ISourceImage, RemovePicture, 9), SLOT(ISourceImage, ClearPictures, 10),
      SLOT(ISourceImage, GetPictureCount, 11), SLOT(ISourceImage, GetCurrentPicture, 12),
      SLOT(ISourceImage, SelectPicture, 13), SLOT(ISourceImage, GetInterval, 14),
      SLOT(ISourceImage, SetInterval, 15), SLOT(ISourceImage, GetLastPicture, 16),
      // Desktop region.
      SLOT(ISourceDesktop, SetCaptureRect, 7), SLOT(ISourceDesktop, GetCaptureRect, 8),
      // Camera.
      SLOT(ISourceCamera, EnumDevices, 7), SLOT(ISourceCamera, SelectDevice, 8), SLOT(ISourceCamera, GetFormats, 9),
      SLOT(ISourceCamera, SetFormat, 10), SLOT(ISourceCamera, ShowPropertyPage, 11),
      SLOT(ISourceCamera, SetPlugCallback, 12), SLOT(ISourceCamera, GetPluggedDevice, 13),
      SLOT(ISourceCamera, GetUnpluggedDevice, 14),
      // Player.
      SLOT(IPlayer, SetPlayerID, 7), SLOT(IPlayer, AddNotifyWindow, 8), SLOT(IPlayer, RemoveNotifyWindow, 9),
      SLOT(IPlayer, GetAudioRenderDevices, 10), SLOT(IPlayer, SetAudioRenderDevice, 11), SLOT(IPlayer, OpenFile, 12),
      SLOT(IPlayer, HasVideo, 13), SLOT(IPlayer, GetVideoSize, 14), SLOT(IPlayer, GetDuration, 15),
      SLOT(IPlayer, SetPosition, 16), SLOT(IPlayer, GetPosition, 17), SLOT(IPlayer, SetVolume, 18),
      SLOT(IPlayer, GetVolume, 19), SLOT(IPlayer, GetAudioChannel, 20), SLOT(IPlayer, SetAudioChannel, 21),
      SLOT(IPlayer, HasMultipleAudioStreams, 22), SLOT(IPlayer, GetTrackInfoLength, 23),
      SLOT(IPlayer, GetTrackInfo, 24), SLOT(IPlayer, DeselectAudioTrack, 25), SLOT(IPlayer, GetChannelInfo, 26),
      SLOT(IPlayer, LoadLyric, 27), SLOT(IPlayer, GetLyricState, 28), SLOT(IPlayer, GetLyricSongInfo, 29),
  });
}

// These interfaces have no common base, so each numbers its operations from 0 in declaration
// order.
TEST(EngineInterfaces, ComponentSlotsAreInTheirFixedOrder) {
  ExpectSlots({
      SLOT(ITextProcessor, Init, 0), SLOT(ITextProcessor, Release, 1), SLOT(ITextProcessor, SetImage, 2),
      SLOT(ITextProcessor, GetImage, 3), SLOT(ITextProcessor, SetTextStyle, 4), SLOT(ITextProcessor, SetText, 5),
      SLOT(ITextProcessor, DrawText, 6), SLOT(ITextProcessor, SetLrcStyle, 7), SLOT(ITextProcessor, SetLrcPos, 8),
      SLOT(ITextProcessor, DrawLrc, 9), SLOT(ITextProcessor, DrawSongInfo, 10),
      SLOT(IRecord, Init, 0), SLOT(IRecord, Release, 1), SLOT(IRecord, Start, 2), SLOT(IRecord, Stop, 3),
      SLOT(IMixer, Init, 0), SLOT(IMixer, Release, 1), SLOT(IMixer, AddNotifyWindow, 2),
      SLOT(IMixer, RemoveNotifyWindow, 3), SLOT(IMixer, GetSpeakerVolume, 4), SLOT(IMixer, GetSpeakerMuted, 5),
      SLOT(IMixer, GetMicMuted, 6), SLOT(IMixer, GetMode, 7), SLOT(IMixer, SetMode, 8), SLOT(IMixer, GetLevel, 9),
      SLOT(IMixer, SetLevel, 10), SLOT(IMixer, SetSpeaker, 11), SLOT(IMixer, SetMicMuted, 12),
      SLOT(IUsbCameraPlugCB, OnCameraPlugged, 0), SLOT(IUsbCameraPlugCB, OnCameraUnplugged, 1),
      SLOT(IDoFilterNotify, OnFilterNotify, 0), SLOT(IDoFilterNotify, OnSizeRequest, 1),
      SLOT(IDoWork, DoWork, 0),
  });
}

// The numbers inside the MixerCallN names are not their core slots: MixerCall4 is slot 76 and
// MixerCall12 is slot 84. Renumbering any core operation shifts every slot after it.
TEST(EngineInterfaces, CoreSlotsAreInTheirFixedOrder) {
  ExpectSlots({
      SLOT(ICore, GetImageData, 0), SLOT(ICore, Init, 1), SLOT(ICore, Release, 2), SLOT(ICore, Run, 3),
      SLOT(ICore, GetLastErrorText, 4), SLOT(ICore, AddNotifyWindow, 5), SLOT(ICore, RemoveNotifyWindow, 6),
      SLOT(ICore, SetDefaultImageFile, 7), SLOT(ICore, CopyOutputImage, 8), SLOT(ICore, SetMainSource, 9),
      SLOT(ICore, SetPIPSource, 10), SLOT(ICore, EnablePIP, 11), SLOT(ICore, SwapMainAndPIP, 12),
      SLOT(ICore, SaveImageAsJpeg, 13), SLOT(ICore, GetVirtualCameraName, 14), SLOT(ICore, RenameVirtualCamera, 15),
      SLOT(ICore, SetTransition, 16), SLOT(ICore, LoadImageFile, 17), SLOT(ICore, SetVerticalStretch, 18),
      SLOT(ICore, SetSkinWhiteningParam, 19), SLOT(ICore, EnableSkinWhitening, 20), SLOT(ICore, ImageEffectAdd, 21),
      SLOT(ICore, ImageEffectRemove, 22), SLOT(ICore, ImageEffectClear, 23), SLOT(ICore, TextSetSubtitleStyle, 24),
      SLOT(ICore, TextSetSubtitle, 25), SLOT(ICore, SetSubtitleEnabled, 26), SLOT(ICore, GetSubtitleEnabled, 27),
      SLOT(ICore, TextSetLyricStyle, 28), SLOT(ICore, TextSetLyricPosition, 29), SLOT(ICore, SetLyricEnabled, 30),
      SLOT(ICore, GetLyricEnabled, 31),
      SLOT(ICore, CameraStart, 32), SLOT(ICore, CameraStop, 33), SLOT(ICore, CameraPause, 34),
      SLOT(ICore, CameraEnumDevices, 35), SLOT(ICore, CameraSelectDevice, 36), SLOT(ICore, CameraGetFormats, 37),
      SLOT(ICore, CameraSetFormat, 38), SLOT(ICore, CameraShowPropertyPage, 39),
      SLOT(ICore, CameraGetPluggedDevice, 40), SLOT(ICore, CameraGetUnpluggedDevice, 41),
      SLOT(ICore, ImageStart, 42), SLOT(ICore, ImageStop, 43), SLOT(ICore, ImagePause, 44),
      SLOT(ICore, ImageAddPicture, 45), SLOT(ICore, ImageRemovePictures, 46), SLOT(ICore, ImageRemovePicture, 47),
      SLOT(ICore, ImageClearPictures, 48), SLOT(ICore, ImageGetPictureCount, 49),
      SLOT(ICore, ImageGetCurrentPicture, 50), SLOT(ICore, ImageSelectPicture, 51), SLOT(ICore, ImageGetInterval, 52),
      SLOT(ICore, ImageSetInterval, 53),
      SLOT(ICore, DesktopStart, 54), SLOT(ICore, DesktopPause, 55), SLOT(ICore, DesktopStop, 56),
      SLOT(ICore, SetDeskCapROI, 57),
      SLOT(ICore, PlayerStart, 58), SLOT(ICore, PlayerPause, 59), SLOT(ICore, PlayerStop, 60),
      SLOT(ICore, PlayerGetAudioRenderDevices, 61), SLOT(ICore, PlayerSetAudioRenderDevice, 62),
      SLOT(ICore, PlayerOpenFile, 63), SLOT(ICore, PlayerHasVideo, 64), SLOT(ICore, PlayerGetDuration, 65),
      SLOT(ICore, PlayerSetPosition, 66), SLOT(ICore, PlayerGetPosition, 67), SLOT(ICore, PlayerSetVolume, 68),
      SLOT(ICore, PlayerGetVolume, 69), SLOT(ICore, PlayerGetAudioChannel, 70), SLOT(ICore, PlayerSetAudioChannel, 71),
      SLOT(ICore, SetLeadVocal, 72), SLOT(ICore, GetLeadVocal, 73), SLOT(ICore, PlayerLoadLyric, 74),
      SLOT(ICore, GetMediaFileInfo, 75),
      SLOT(ICore, MixerCall4, 76), SLOT(ICore, MixerCall5, 77), SLOT(ICore, MixerCall6, 78),
      SLOT(ICore, MixerCall7, 79), SLOT(ICore, MixerCall8, 80), SLOT(ICore, MixerCall9, 81),
      SLOT(ICore, MixerCall10, 82), SLOT(ICore, MixerCall11, 83), SLOT(ICore, MixerCall12, 84),
      SLOT(ICore, RecordCreateFile, 85), SLOT(ICore, RecordClose, 86), SLOT(ICore, RecordStart, 87),
      SLOT(ICore, RecordStop, 88),
      SLOT(ICore, RecordViewInit, 89), SLOT(ICore, RecordViewRelease, 90), SLOT(ICore, RecordViewGetImageData, 91),
      SLOT(ICore, RecordViewStart, 92), SLOT(ICore, RecordViewPause, 93), SLOT(ICore, RecordViewStop, 94),
      SLOT(ICore, RecordViewOpenFile, 95), SLOT(ICore, RecordViewHasVideo, 96),
      SLOT(ICore, RecordViewGetDuration, 97), SLOT(ICore, RecordViewSetPosition, 98),
      SLOT(ICore, RecordViewGetPosition, 99), SLOT(ICore, RecordViewSetVolume, 100),
      SLOT(ICore, RecordViewGetVolume, 101), SLOT(ICore, PlaySoundEffect, 102),
  });
}

// A core implementing every operation; each records the slot it was reached through.
class FullCore final : public ICore {
 public:
  // Slot of the most recent operation reached through the vtable; -1 until the first call.
  int last = -1;
  // Each override returns its own slot number, so a call made through a base pointer shows at once
  // which entry the vtable actually reached.
  int GetImageData(CMyBmpData*, int) override { return Hit(0); }
  int Init(int, int) override { return Hit(1); }
  // Release only records its slot here; it does not delete, because the test object lives on the
  // stack.
  void Release() override { Hit(2); }
  int Run() override { return Hit(3); }
  // A text-returning slot cannot carry its number back, so the test reads `last` instead of the
  // return value.
  const char* GetLastErrorText() override { Hit(4); return ""; }
  void AddNotifyWindow(platform::HWND) override { Hit(5); }
  void RemoveNotifyWindow(platform::HWND) override { Hit(6); }
  int SetDefaultImageFile(const char*) override { return Hit(7); }
  void CopyOutputImage(CMyBmpData*) override { Hit(8); }
  int SetMainSource(unsigned) override { return Hit(9); }
  // An array parameter decays to `const float*`, so this overrides the declared signature whatever
  // its bound.
  int SetPIPSource(int, const float[4]) override { return Hit(10); }
  void EnablePIP(int) override { Hit(11); }
  int SwapMainAndPIP() override { return Hit(12); }
  int SaveImageAsJpeg(CMyBmpData*, const char*) override { return Hit(13); }
  int GetVirtualCameraName(char*, uint32_t) override { return Hit(14); }
  int RenameVirtualCamera(const char*) override { return Hit(15); }
  int SetTransition(const TransitionParam*) override { return Hit(16); }
  int LoadImageFile(const char*, CMyBmpData*) override { return Hit(17); }
  int SetVerticalStretch(unsigned) override { return Hit(18); }
  int SetSkinWhiteningParam(const SkinWhiteningParam*) override { return Hit(19); }
  void EnableSkinWhitening(int) override { Hit(20); }
  int ImageEffectAdd(const char*) override { return Hit(21); }
  int ImageEffectRemove(const char*) override { return Hit(22); }
  void ImageEffectClear() override { Hit(23); }
  int TextSetSubtitleStyle(const char*, uint32_t, int, const TextColor*, const TextColor*) override { return Hit(24); }
  void TextSetSubtitle(const char*, float, int, int) override { Hit(25); }
  void SetSubtitleEnabled(int) override { Hit(26); }
  int GetSubtitleEnabled() override { return Hit(27); }
  int TextSetLyricStyle(const char*, uint32_t, int, const TextColor*, const TextColor*, uint32_t, const TextColor*,
                        const TextColor*) override {
    return Hit(28);
  }
  void TextSetLyricPosition(float, float) override { Hit(29); }
  void SetLyricEnabled(int) override { Hit(30); }
  int GetLyricEnabled() override { return Hit(31); }
  int CameraStart() override { return Hit(32); }
  int CameraStop() override { return Hit(33); }
  int CameraPause() override { return Hit(34); }
  int CameraEnumDevices(DeviceList*, const char*, const char*, char) override { return Hit(35); }
  int CameraSelectDevice(const char*) override { return Hit(36); }
  int CameraGetFormats(FormatList*) override { return Hit(37); }
  int CameraSetFormat(int) override { return Hit(38); }
  int CameraShowPropertyPage(int, int) override { return Hit(39); }
  void CameraGetPluggedDevice(CountedString*) override { Hit(40); }
  void CameraGetUnpluggedDevice(CountedString*) override { Hit(41); }
  int ImageStart() override { return Hit(42); }
  int ImageStop() override { return Hit(43); }
  int ImagePause() override { return Hit(44); }
  int ImageAddPicture(const char*) override { return Hit(45); }
  int ImageRemovePictures(int, int) override { return Hit(46); }
  int ImageRemovePicture(int) override { return Hit(47); }
  void ImageClearPictures() override { Hit(48); }
  int ImageGetPictureCount() override { return Hit(49); }
  int ImageGetCurrentPicture() override { return Hit(50); }
  int ImageSelectPicture(int) override { return Hit(51); }
  int ImageGetInterval() override { return Hit(52); }
  int ImageSetInterval(int) override { return Hit(53); }
  int DesktopStart() override { return Hit(54); }
  int DesktopPause() override { return Hit(55); }
  int DesktopStop() override { return Hit(56); }
  int SetDeskCapROI(const platform::RECT*) override { return Hit(57); }
  int PlayerStart() override { return Hit(58); }
  int PlayerPause() override { return Hit(59); }
  int PlayerStop() override { return Hit(60); }
  int PlayerGetAudioRenderDevices(DeviceList*) override { return Hit(61); }
  int PlayerSetAudioRenderDevice(const char*) override { return Hit(62); }
  int PlayerOpenFile(const char*) override { return Hit(63); }
  int PlayerHasVideo() override { return Hit(64); }
  // The slot number returns as a double, which is exact for small integers; the float slots at 643
  // and 675 are exact for the same reason.
  double PlayerGetDuration() override { return Hit(65); }
  int PlayerSetPosition(double) override { return Hit(66); }
  double PlayerGetPosition() override { return Hit(67); }
  void PlayerSetVolume(float) override { Hit(68); }
  float PlayerGetVolume() override { return Hit(69); }
  int PlayerGetAudioChannel() override { return Hit(70); }
  int PlayerSetAudioChannel(int) override { return Hit(71); }
  void SetLeadVocal(int) override { Hit(72); }
  int GetLeadVocal() override { return Hit(73); }
  int PlayerLoadLyric(const char*) override { return Hit(74); }
  int GetMediaFileInfo(const char*, double*, CMyBmpData*, double) override { return Hit(75); }
  int MixerCall4() override { return Hit(76); }
  int MixerCall5() override { return Hit(77); }
  int MixerCall6() override { return Hit(78); }
  int MixerCall7() override { return Hit(79); }
  int MixerCall8(int) override { return Hit(80); }
  int MixerCall9(float*) override { return Hit(81); }
  int MixerCall10(float) override { return Hit(82); }
  int MixerCall11(int) override { return Hit(83); }
  int MixerCall12(int) override { return Hit(84); }
  // Parameter types must match the interface exactly. A mismatch declares a new function, and
  // `override` turns that into a build error instead of a silently added slot.
  int RecordCreateFile(const char*, int, int, uint16_t, uint32_t, uint16_t, uint16_t) override { return Hit(85); }
  void RecordClose() override { Hit(86); }
  int RecordStart() override { return Hit(87); }
  int RecordStop() override { return Hit(88); }
  int RecordViewInit(platform::HWND) override { return Hit(89); }
  void RecordViewRelease() override { Hit(90); }
  int RecordViewGetImageData(CMyBmpData*) override { return Hit(91); }
  int RecordViewStart() override { return Hit(92); }
  int RecordViewPause() override { return Hit(93); }
  int RecordViewStop() override { return Hit(94); }
  int RecordViewOpenFile(const char*) override { return Hit(95); }
  int RecordViewHasVideo() override { return Hit(96); }
  double RecordViewGetDuration() override { return Hit(97); }
  int RecordViewSetPosition(double) override { return Hit(98); }
  double RecordViewGetPosition() override { return Hit(99); }
  void RecordViewSetVolume(float) override { Hit(100); }
  float RecordViewGetVolume() override { return Hit(101); }
  void PlaySoundEffect(const char*) override { Hit(102); }
  // First operation after the interface's own: its slot is the interface's slot count.
  virtual int AfterLastSlot() { return -1; }

 private:
  // Stores the slot and returns it, so operations with values can return it directly and void ones
  // leave it in `last`.
  int Hit(int slot) {
    last = slot;
    return slot;
  }
};

// Deriving a final class and adding one virtual function after the overrides reveals the slot
// count. The new function takes the first free slot, 103, only when ICore has exactly slots 0 to
// 102 and nothing else, such as a virtual destructor.
TEST(EngineInterfaces, CoreHasExactly103SlotsAndDispatchesThroughThem) {
  // No hidden virtual function (such as a virtual destructor) follows or precedes the operations.
  EXPECT_EQ(SlotOf(&FullCore::AfterLastSlot), 103);

  // Reaching the operations through real calls checks that dispatch matches the layout, not only
  // the offsets SlotOf reads.
  FullCore core;
  ICore* as_core = &core;
  // This conversion compiles only because ICore derives from IOutputImageData, so the core can be
  // handed to the recorder as its `frames` producer.
  IOutputImageData* as_producer = &core;  // the recorder pulls the composed frames through slot 0
  // The override ignores its arguments, so a null frame is fine here. The result 0 shows that the
  // producer's slot 0 reached the core's GetImageData.
  EXPECT_EQ(as_producer->GetImageData(nullptr, 0), 0);
  // 63 confirms that a call in the middle of the table lands on PlayerOpenFile's override.
  EXPECT_EQ(as_core->PlayerOpenFile("song.qmz"), 63);
  EXPECT_EQ(as_core->MixerCall12(1), 84);
  // PlaySoundEffect is void, so its slot is read back from `last`.
  as_core->PlaySoundEffect("applause.qmz");
  EXPECT_EQ(core.last, 102);
  // Release is checked last because, in a real implementation, it deletes the object.
  as_core->Release();
  EXPECT_EQ(core.last, 2);
}

// The program fills these records and the core copies them whole into the image core.
TEST(EngineRecords, TransitionAndWhiteningRecordsKeepTheirFieldOrder) {
  // Four 4-byte integers and then the path, with no padding. The program, core and image core copy
  // the record whole, so any gap or reordering would shift every field read on the other side.
  static_assert(offsetof(TransitionParam, eEffect) == 0 && offsetof(TransitionParam, bNewIn) == 4 &&
                offsetof(TransitionParam, eDir) == 8 && offsetof(TransitionParam, eRotation) == 12 &&
                offsetof(TransitionParam, szMaskFile) == 16);
  // Only the order is checked, since the padding after byBlue depends on alignment. The three
  // colour bytes must still be adjacent, so they are checked with exact offsets.
  static_assert(offsetof(SkinWhiteningParam, fGamma) < offsetof(SkinWhiteningParam, nSmoothing) &&
                offsetof(SkinWhiteningParam, nSmoothing) < offsetof(SkinWhiteningParam, byRed) &&
                offsetof(SkinWhiteningParam, byRed) + 1 == offsetof(SkinWhiteningParam, byGreen) &&
                offsetof(SkinWhiteningParam, byGreen) + 1 == offsetof(SkinWhiteningParam, byBlue) &&
                offsetof(SkinWhiteningParam, byBlue) < offsetof(SkinWhiteningParam, nMaskMode) &&
                offsetof(SkinWhiteningParam, nMaskMode) < offsetof(SkinWhiteningParam, fFrameWeight) &&
                offsetof(SkinWhiteningParam, fFrameWeight) < offsetof(SkinWhiteningParam, fMaskWeight) &&
                offsetof(SkinWhiteningParam, fMaskWeight) < offsetof(SkinWhiteningParam, fOffset) &&
                offsetof(SkinWhiteningParam, fOffset) < offsetof(SkinWhiteningParam, fContrast) &&
                offsetof(SkinWhiteningParam, fContrast) < offsetof(SkinWhiteningParam, szMaskFile));
}

// The records the text processor reads are filled by another library, field by field in order.
TEST(EngineRecords, TextColorIsFourBytesAlphaRedGreenBlue) {
  // One byte per channel and no padding, so the four bytes another library writes map straight
  // onto the fields.
  static_assert(sizeof(TextColor) == 4);
  static_assert(offsetof(TextColor, alpha) == 0 && offsetof(TextColor, red) == 1 &&
                offsetof(TextColor, green) == 2 && offsetof(TextColor, blue) == 3);
  // Memory order is alpha, red, green, blue, so alpha 0x80 becomes the top byte of 0x80112233.
  const uint8_t bytes[4] = {0x80, 0x11, 0x22, 0x33};
  TextColor color;
  // Filling the record from raw bytes imitates another library writing it field by field.
  std::memcpy(&color, bytes, sizeof color);
  EXPECT_EQ(TextColorToArgb(color), 0x80112233u);
}

TEST(EngineRecords, LyricDisplayRecordKeepsItsFieldOrderAndRoomForLongLines) {
  using R = LyricDisplayRecord;
  // Two 4-byte counters, then line A's text from byte 8.
  static_assert(offsetof(R, dots) == 0 && offsetof(R, flagsA) == 4 && offsetof(R, textA) == 8);
  // The three text buffers follow each other at 768-byte steps with no gap. That puts progress at
  // 8 + 3 * 768 = 2312, a multiple of 4, so flagsB lands at 2316 and textB at 2320.
  static_assert(offsetof(R, sungBefore) == offsetof(R, textA) + kLyricTextBytes);
  static_assert(offsetof(R, sungThrough) == offsetof(R, sungBefore) + kLyricTextBytes);
  static_assert(offsetof(R, progress) == offsetof(R, sungThrough) + kLyricTextBytes);
  static_assert(offsetof(R, flagsB) == offsetof(R, progress) + 4);
  static_assert(offsetof(R, textB) == offsetof(R, flagsB) + 4);

  // 255 UTF-16 units of CJK text, three UTF-8 bytes each, fit with their terminator.
  std::string line;
  // Each "歌" is three UTF-8 bytes, so 255 of them make 765 bytes; with the terminator that is 766,
  // which fits the 768-byte buffer.
  for (size_t i = 0; i < kLyricTextMaxUnits; ++i) line += "歌";
  R record{};
  // ASSERT ends the test before the copy below could run past textA if the buffer were ever
  // shrunk.
  ASSERT_LT(line.size(), sizeof record.textA);
  // Copies the terminator too (size + 1), as the lyric model does.
  std::memcpy(record.textA, line.c_str(), line.size() + 1);
  EXPECT_EQ(std::string(record.textA), line);
  // The record was zero-initialised, so a copy longer than textA would show up as non-zero bytes
  // in the fields that follow, checked here and at the next line.
  EXPECT_EQ(record.flagsB, 0u);  // nothing spilled into the following fields
  EXPECT_EQ(record.sungBefore[0], '\0');
}

// Device lists are allocated by one library and freed by another; the helpers must free every
// text and leave the record reusable (run under ASan to see a leak or double free).
TEST(EngineRecords, DeviceListHelpersFreeEverythingAndResetTheRecord) {
  // Builds each text the way the libraries do: new[] with room for the terminator, and a length
  // that counts bytes without it.
  auto make = [](const std::string& s) {
    CountedString c{static_cast<int>(s.size()), new char[s.size() + 1]};
    std::memcpy(c.text, s.c_str(), s.size() + 1);
    return c;
  };
  // The entries are new[]-allocated, as the helper expects when it frees them.
  DeviceList list{2, new DeviceEntry[2]};
  list.entries[0] = {make("USB Camera"), make("/dev/video0")};
  list.entries[1] = {make("摄像头"), make("/dev/video2")};
  // The three CJK characters take three bytes each, so the length is 9 although the name shows
  // three characters.
  EXPECT_EQ(list.entries[1].name.length, 9);  // bytes, not characters

  // The helper takes the record by reference, frees both texts of every entry and the array, then
  // sets count to 0 and entries to null.
  FreeDeviceList(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.entries, nullptr);
  // A second call sees count 0 and a null array and must free nothing, so calling it twice does no
  // harm.
  FreeDeviceList(list);  // freeing an empty record again is harmless

  // A format list owns only its entry array, which FreeFormatList frees and nulls.
  FormatList formats{1, new FormatEntry[1]{{"RGB24", 640, 480, 3}}};
  FreeFormatList(formats);
  EXPECT_EQ(formats.entries, nullptr);

  // Built like the output of GetPluggedDevice, which the caller must free with FreeCountedString.
  CountedString plugged = make("/dev/video4");
  FreeCountedString(plugged);
  // The string is reset as well as freed, so a later free of the same record does nothing.
  EXPECT_EQ(plugged.text, nullptr);
  EXPECT_EQ(plugged.length, 0);
}

}  // namespace
