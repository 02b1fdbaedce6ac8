// The picture effects as shipped in the program folder, opened the way the engine opens them
// (QMZ library -> stream -> image core), composed on test pictures, and shown on contact sheets.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "content/tests/ContentTestSupport.h"
#include "engine/interfaces/MyImageFile.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/base/paths.h"

using namespace content_test;

namespace {

// Pairs an effect folder name with a flag telling whether its effects are animations.
struct Category {
  const char* type;
  bool animated;
};
const Category kCategories[] = {{"动画", true}, {"边框", false}, {"挂件", false}, {"灯光", false}};

// The whole payload of an effect file, read through the QMZ library.
std::string Payload(const std::string& efc) {
  // A zero handle means the file could not be loaded. The empty payload that results then fails
  // the signature check instead of stopping the test.
  const int handle = QMZ_LoadFromFile(efc.c_str());
  if (!handle) return {};
  std::string bytes;
  char buffer[65536];
  uint32_t got = 0;
  while (QMZ_Read(handle, buffer, sizeof buffer, &got) && got > 0) bytes.append(buffer, got);
  QMZ_Close(handle);
  return bytes;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test. The prefix
// is read up to its first zero byte, and neither signature used here contains one.
bool StartsWith(const std::string& bytes, const char* prefix) { return bytes.rfind(prefix, 0) == 0; }

// Only exact black counts: a pixel with any channel at 1 is treated as artwork.
bool IsBlack(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

std::unique_ptr<CMyBmpData> Copy(const CMyBmpData& bmp) {
  auto copy = std::make_unique<CMyBmpData>();
  // A failed allocation or copy is recorded as a non-fatal failure, and the copy is still
  // returned.
  EXPECT_TRUE(copy->Alloc(bmp.Width(), bmp.Height()) && copy->CopyFrom(bmp));
  return copy;
}

// The frame of an effect file that the engine would show `at_ms` after adding it.
struct EffectFrame {
  // The picture owns the decoded frames; `frame` is borrowed from it and must not outlive it.
  std::unique_ptr<CMyImageFile> picture;
  CMyBmpData* frame = nullptr;
  bool additive = false;
};

EffectFrame Open(const std::string& type, const std::string& name, uint32_t at_ms = 0) {
  EffectFrame e;
  const std::string path = EffectPath(type, name);
  e.picture = contentgen::LoadEffect(Core(), path);
  // `frame` stays null when loading fails, and callers assert on it.
  if (e.picture) e.frame = e.picture->GetFrame(at_ms);
  // The additive flag comes from a second stream opened on the same file, whether or not decoding
  // succeeded.
  e.additive = contentgen::EfcStream(path).Additive();
  return e;
}

std::unique_ptr<CMyBmpData> Compose(const CMyBmpData& base, const EffectFrame& e) {
  std::unique_ptr<CMyBmpData> out = Copy(base);
  // Additive effects are added onto the copy. All others go through OverlayNonBlack, which the
  // overlay test checks copies every non-black effect pixel.
  if (e.additive)
    Core()->AddImage(out.get(), e.frame);
  else
    Core()->OverlayNonBlack(out.get(), e.frame);
  return out;
}

TEST(EffectTree, EveryCategoryHasAtLeastFourEffectsWithPreviews) {
  for (const Category& c : kCategories) {
    SCOPED_TRACE(c.type);
    const std::vector<std::string> names = EffectNames(c.type);
    EXPECT_GE(names.size(), 4u);
    std::set<std::string> shown;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      // Leading digits order the files and are not shown.
      EXPECT_NE(DisplayName(name), name);
      EXPECT_FALSE(DisplayName(name).empty());
      // The set drops duplicates, so two files such as "01abc" and "02abc" make its size smaller
      // than the name count.
      shown.insert(DisplayName(name));
      const std::string preview = platform::JoinPath(platform::JoinPath(EffectDir(), c.type), name + ".png");
      // Each effect has a preview PNG next to it, with the same base name, sized 64 x 48.
      std::unique_ptr<CMyImageFile> picture(Core()->LoadImageFromFile(preview.c_str(), 0, 0, 0));
      ASSERT_NE(picture, nullptr) << preview;
      CMyBmpData* frame = picture->GetFrame(0);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->Width(), 64);
      EXPECT_EQ(frame->AbsHeight(), 48);
    }
    EXPECT_EQ(shown.size(), names.size()) << "two effects show the same name";
  }
  // EffectNames sorts, so the background names are compared in that order. The sound names are
  // compared as a set, so their order does not matter.
  EXPECT_EQ(EffectNames("bg"), (std::vector<std::string>{"蓝色经典", "蓝色绚丽", "黑色炫动"}));
  const std::vector<std::string> sounds = EffectNames("sound");
  EXPECT_EQ(std::set<std::string>(sounds.begin(), sounds.end()),
            (std::set<std::string>{"笑声", "掌声", "尖叫", "起哄"}));
}

TEST(EffectFiles, DecodeThroughTheQmzLibraryAtTheEngineSize) {
  for (const char* type : {"动画", "边框", "挂件", "灯光", "bg", "mask"}) {
    for (const std::string& name : EffectNames(type)) {
      SCOPED_TRACE(std::string(type) + "/" + name);
      const std::string payload = Payload(EffectPath(type, name));
      // The animation category and one named background are GIF; all other effects are PNG.
      const bool gif = std::strcmp(type, "动画") == 0 || name == "黑色炫动";
      EXPECT_TRUE(gif ? StartsWith(payload, "GIF89a") : StartsWith(payload, "\x89PNG\r\n\x1a\n"));
      // Decoded at its own size (no scaling asked for), the picture is authored for 640 x 480.
      contentgen::EfcStream stream(EffectPath(type, name));
      ASSERT_NE(stream.get(), nullptr);
      std::unique_ptr<CMyImageFile> picture(Core()->LoadImageFromStream(stream.get(), 0, 0, 0));
      ASSERT_NE(picture, nullptr);
      CMyBmpData* frame = picture->GetFrame(0);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->Width(), 640);
      EXPECT_EQ(frame->AbsHeight(), 480);
    }
  }
}

// Animations: every frame whole-size, a delay near the engine's frame period, looping forever,
// and really moving.
TEST(EffectFiles, AnimationsHaveTheirFramesAndDelays) {
  for (const std::string& name : EffectNames("动画")) {
    SCOPED_TRACE(name);
    std::string payload = Payload(EffectPath("动画", name));
    struct Reader {
      std::string* bytes;
      std::size_t at = 0;
    } reader{&payload};
    // The callback copies at most the bytes still left and returns the count, so a short count
    // marks the end of the data. `at` never passes the size, so the subtraction cannot wrap.
    auto read = [](GifFileType* gif, GifByteType* out, int n) -> int {
      auto* r = static_cast<Reader*>(gif->UserData);
      const std::size_t count = std::min<std::size_t>(n, r->bytes->size() - r->at);
      std::memcpy(out, r->bytes->data() + r->at, count);
      r->at += count;
      return static_cast<int>(count);
    };
    int error = 0;
    // `reader` travels to the callback as the GIF's UserData.
    GifFileType* gif = DGifOpen(&reader, read, &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 640);
    EXPECT_EQ(gif->SHeight, 480);
    EXPECT_GE(gif->ImageCount, 24);
    bool loops = false;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      EXPECT_EQ(image.ImageDesc.Width, 640);
      EXPECT_EQ(image.ImageDesc.Height, 480);
      GraphicsControlBlock gcb{};
      ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
      // GIF delays are in hundredths of a second, so 5 to 10 means 50 to 100 ms per frame.
      EXPECT_GE(gcb.DelayTime, 5);
      EXPECT_LE(gcb.DelayTime, 10);
      for (int e = 0; e < image.ExtensionBlockCount; ++e) {
        const ExtensionBlock& block = image.ExtensionBlocks[e];
        // The application block named NETSCAPE2.0 is the GIF looping extension; finding it on any
        // frame counts.
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0)
          loops = true;
      }
    }
    EXPECT_TRUE(loops) << "no looping block";
    DGifCloseFile(gif, &error);

    EffectFrame e = Open("动画", name);
    ASSERT_NE(e.frame, nullptr);
    // The duration is compared in the same milliseconds that GetFrame takes, so 2000 to 6000 means
    // 2 to 6 seconds.
    const uint32_t duration = e.picture->GetDuration();
    EXPECT_GE(duration, 2000u);
    EXPECT_LE(duration, 6000u);
    // The first frame is copied before asking for a later one, so the comparison does not depend
    // on whether the picture reuses one frame buffer.
    std::unique_ptr<CMyBmpData> first = Copy(*e.picture->GetFrame(0));
    CMyBmpData* later = e.picture->GetFrame(duration / 3);
    ASSERT_NE(later, nullptr);
    EXPECT_NE(std::memcmp(first->Bits(), later->Bits(), first->ImageSize()), 0) << "the animation does not move";
  }
}

TEST(EffectFiles, LightsAreAdditiveAndFramesAndStickersOverlay) {
  for (const std::string& name : EffectNames("灯光")) EXPECT_TRUE(Open("灯光", name).additive) << name;
  for (const char* type : {"边框", "挂件", "bg", "mask"})
    for (const std::string& name : EffectNames(type)) EXPECT_FALSE(Open(type, name).additive) << type << "/" << name;
}

// The engine copies every effect pixel that is not pure black: where the artwork is black the
// picture must show unchanged, and frames and stickers must leave most of it visible.
TEST(EffectFiles, OverlaysLeaveThePictureVisibleWhereTheyAreTransparent) {
  const std::unique_ptr<CMyBmpData> base = TestFrame();
  struct Expect {
    const char* type;
    double min_visible;
  } expects[] = {{"动画", 0.75}, {"边框", 0.55}, {"挂件", 0.75}};
  for (const Expect& x : expects) {
    for (const std::string& name : EffectNames(x.type)) {
      EffectFrame e = Open(x.type, name);
      for (uint32_t at_ms : {0u, 900u, 1900u}) {
        // The frame is fetched at 0, 0.9 and 1.9 s. For an additive effect the loop breaks after
        // the first null check.
        e.frame = e.picture ? e.picture->GetFrame(at_ms) : nullptr;
        ASSERT_NE(e.frame, nullptr) << name;
        if (e.additive) break;
        SCOPED_TRACE(std::string(x.type) + "/" + name + " at " + std::to_string(at_ms) + " ms");
        std::unique_ptr<CMyBmpData> out = Compose(*base, e);
        long visible = 0, wrong = 0, murky = 0;
        for (int y = 0; y < 480; ++y)
          for (int x0 = 0; x0 < 640; ++x0) {
            // The same byte offset is used for the effect, base and output, so all three must
            // share the 640 x 480 layout and the output's stride.
            const std::size_t at = static_cast<std::size_t>(y) * out->Stride() + x0 * 3;
            const uint8_t* effect = e.frame->Bits() + at;
            const uint8_t* expected = IsBlack(effect) ? base->Bits() + at : effect;
            if (IsBlack(effect)) ++visible;
            if (std::memcmp(out->Bits() + at, expected, 3) != 0) ++wrong;
            // A soft edge drawn over black would be copied as a dark fringe around the artwork.
            if (!IsBlack(effect) && std::max({effect[0], effect[1], effect[2]}) < 24) ++murky;
          }
        EXPECT_EQ(wrong, 0);
        // Near-black artwork may cover at most 1% of the artwork pixels, plus one. For example,
        // 100,000 artwork pixels allow fewer than 1,001 murky ones.
        EXPECT_LT(murky, (640 * 480 - visible) / 100 + 1) << "dark fringes";
        // For example, 0.55 needs at least 168,960 of the 307,200 pixels to be black in the
        // effect.
        EXPECT_GE(visible / (640.0 * 480.0), x.min_visible);
        if (std::strcmp(x.type, "边框") == 0) {
          // A frame keeps the middle of the picture free.
          for (int y = 100; y < 380; ++y)
            for (int x0 = 100; x0 < 540; ++x0)
              ASSERT_TRUE(IsBlack(e.frame->Bits() + static_cast<std::size_t>(y) * e.frame->Stride() + x0 * 3))
                  << "at " << x0 << "," << y;
        }
      }
    }
  }
}

// Mean increase per colour byte over columns x0..x1-1 and rows y0..y1-1. `x` runs over bytes,
// hence the factor of three. The differences are taken as int, so darkening counts as negative.
// The whole frame divides by 640 * 3 * 480.
double MeanAdded(const CMyBmpData& before, const CMyBmpData& after, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0 * 3; x < x1 * 3; ++x)
      sum += after.Bits()[y * after.Stride() + x] - before.Bits()[y * before.Stride() + x];
  return sum / ((x1 - x0) * 3.0 * (y1 - y0));
}

// Additive effects add light: visibly, but without washing out the face in the middle.
TEST(EffectFiles, AdditiveEffectsBrightenWithoutWashingOutTheFace) {
  const std::unique_ptr<CMyBmpData> portrait = Portrait();
  for (const char* type : {"动画", "灯光"}) {
    for (const std::string& name : EffectNames(type)) {
      // Each effect is sampled 1000 ms after adding it; only additive ones are checked.
      EffectFrame e = Open(type, name, 1000);
      if (!e.additive) continue;
      SCOPED_TRACE(name);
      std::unique_ptr<CMyBmpData> out = Compose(*portrait, e);
      const double whole = MeanAdded(*portrait, *out, 0, 0, 640, 480);
      // The face is taken as columns 250..389 and rows 150..319 of the portrait.
      const double face = MeanAdded(*portrait, *out, 250, 150, 390, 320);
      EXPECT_GT(whole, 1.5);
      EXPECT_LT(face, 60.0);
    }
  }
}

TEST(ContactSheets, EachCategoryOnThePortrait) {
  const std::unique_ptr<CMyBmpData> portrait = Portrait();
  for (const Category& c : kCategories) {
    // Two columns at half size, so a category of four effects fills two rows.
    ContactSheet sheet(2, 320, 240);
    for (const std::string& name : EffectNames(c.type)) {
      EffectFrame e = Open(c.type, name, 1000);
      ASSERT_NE(e.frame, nullptr) << name;
      // Additive effects get a marker appended to their caption.
      sheet.Add(*Compose(*portrait, e), DisplayName(name) + (e.additive ? "（叠加）" : ""));
    }
    const std::string path = sheet.Save(std::string(c.type) + ".png");
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(platform::FileExists(path));
  }
  // Animations frame by frame, to see the motion.
  ContactSheet frames(4, 240, 180);
  for (const std::string& name : EffectNames("动画")) {
    EffectFrame e = Open("动画", name);
    // Four times 700 ms apart, so each row of this four-column sheet shows one animation.
    for (uint32_t at_ms : {0u, 700u, 1400u, 2100u}) {
      e.frame = e.picture->GetFrame(at_ms);
      ASSERT_NE(e.frame, nullptr);
      frames.Add(*Compose(*portrait, e), DisplayName(name) + " " + std::to_string(at_ms) + " ms");
    }
  }
  EXPECT_FALSE(frames.Save("动画-frames.png").empty());
  // The list previews at twice their size, and the backgrounds.
  ContactSheet previews(4, 128, 96);
  for (const Category& c : kCategories)
    for (const std::string& name : EffectNames(c.type)) {
      const std::string png = platform::JoinPath(platform::JoinPath(EffectDir(), c.type), name + ".png");
      std::unique_ptr<CMyImageFile> picture(Core()->LoadImageFromFile(png.c_str(), 0, 0, 0));
      ASSERT_NE(picture, nullptr) << png;
      // The 64 x 48 previews are drawn into 128 x 96 cells, doubling their size.
      previews.Add(*picture->GetFrame(0), DisplayName(name));
    }
  EXPECT_FALSE(previews.Save("previews.png").empty());
  ContactSheet backgrounds(3, 320, 240);
  for (const std::string& name : EffectNames("bg")) {
    EffectFrame e = Open("bg", name);
    ASSERT_NE(e.frame, nullptr);
    // Backgrounds are shown as decoded, without composing them onto the portrait.
    backgrounds.Add(*e.frame, name);
  }
  EXPECT_FALSE(backgrounds.Save("bg.png").empty());
}

}  // namespace
