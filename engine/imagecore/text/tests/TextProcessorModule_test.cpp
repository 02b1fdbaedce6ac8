// The text processor as the engine gets it: Pictoria.so loaded by name, the image core created
// through "CreateInstance", the text processor through its slot 4, all driven through the
// interfaces only.
#include <gtest/gtest.h>

#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ITextProcessor.h"
#include "engine/imagecore/text/tests/TextTestSupport.h"
#include "platform/base/module.h"

namespace {

using namespace text_test;

TEST(TextProcessorModule, ImageCoreMakesWorkingIndependentTextProcessors) {
  // The module is loaded by path from the build's binary folder, where the test expects
  // Pictoria.so to have been built.
  platform::ModuleHandle module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Pictoria.so");
  ASSERT_NE(nullptr, module);
  auto create = reinterpret_cast<PFN_CreateImageCore>(platform::GetProcAddress(module, "CreateInstance"));
  ASSERT_NE(nullptr, create);
  IImageCore* core = create();
  ASSERT_NE(nullptr, core);
  ASSERT_EQ(1, core->Init());

  // Two processors from one core must be separate objects, which the drawing checks below then
  // test for shared state.
  ITextProcessor* first = core->CreateTextProcessor();
  ITextProcessor* second = core->CreateTextProcessor();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);

  const TextColor regular = Argb(255, 0, 200, 0), past = Argb(255, 230, 0, 0), pen = Argb(220, 0, 0, 0);
  const TextColor text = Argb(255, 255, 255, 255), back = Argb(160, 0, 0, 255);
  // Negative heights make top-down canvases; both frames start as flat mid grey.
  Bmp frames[2] = {Flat(320, -240, Bgr{128, 128, 128}), Flat(320, -240, Bgr{128, 128, 128})};
  ITextProcessor* processors[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    ITextProcessor* tp = processors[i];
    ASSERT_EQ(1, tp->Init(320, -240));
    ASSERT_EQ(1, tp->SetLrcStyle("黑体", 20, 1, &regular, &past, 3, &pen, &pen));
    ASSERT_EQ(1, tp->SetTextStyle("黑体", 14, 0, &text, &back));
    // A negative step scrolls leftward; y 0.0 puts the subtitle at the top of the frame.
    tp->SetText("字幕", 0.0f, -3, 1);
    tp->SetLrcPos(0.05f, 0.05f);
    ASSERT_EQ(1, tp->SetImage(frames[i].get()));
    tp->DrawText();
    // Only the first processor draws lyrics and the song caption, so any difference below the
    // subtitle band comes from those calls.
    if (i == 0) {
      const LyricDisplayRecord r = Record(0x13, "歌词", 0x29, "下一句", "", "歌", 0.5f);
      tp->DrawLrc(&r);
      tp->DrawSongInfo("歌名", "歌手", nullptr);
    }
    ASSERT_EQ(1, tp->GetImage(frames[i].get()));
  }
  SaveArtifact(*frames[0], "module_frame");
  // Both drew their own subtitle band; only the first drew lyrics below it.
  EXPECT_FALSE((At(*frames[0], 319, 2) == Bgr{128, 128, 128}));
  // Equal pixels in the top rows show that both processors drew the same subtitle, although only
  // the first also drew lyrics.
  EXPECT_TRUE(At(*frames[0], 319, 2) == At(*frames[1], 319, 2));
  EXPECT_FALSE(RowsAre(*frames[0], 40, 240, Bgr{128, 128, 128}));
  EXPECT_TRUE(RowsAre(*frames[1], 40, 240, Bgr{128, 128, 128}));

  // Everything made by the module is released before the library is freed, because the Release
  // code lives in the module itself.
  first->Release();
  second->Release();
  core->Release();
  platform::FreeLibrary(module);
}

}  // namespace
