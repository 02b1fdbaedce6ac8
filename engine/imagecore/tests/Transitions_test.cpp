#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/imagecore/ImageEffects.h"
#include "engine/imagecore/tests/TestImages.h"

// The transitions are checked against pictures described by how they move, worked out
// independently of the region tables: a picture that slides in sits at an offset from its
// home position that shrinks linearly with the step; blinds open in proportion to the step.
// `from` and `to` are coded pictures, so every output pixel tells which picture and which
// position it came from.

namespace {

using namespace pictoria_test;

constexpr int kSteps[] = {0, 1, 15, 29, 30};

struct Pictures {
  Bmp from, to, out;
  Pictures(int w, int h) : from(Coded(w, -h, 0)), to(Coded(w, -h, 1)), out(Solid(w, -h, cv::Vec3b(1, 2, 3))) {}
};

// Expected output: `moved` drawn at `offset` where it covers the frame, `base` elsewhere.
struct Layer {
  int x0, y0, x1, y1;  // the moved picture's part that moves (in its own coordinates)
  int ox, oy;          // where it is drawn: output = moved(x - ox, y - oy)
};

void ExpectLayers(const CMyBmpData& out, int w, int h, int base_tag, int moved_tag, const std::vector<Layer>& layers,
                  const std::string& what) {
  int mismatches = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      cv::Vec3b expected = CodedPixel(x, y, base_tag);
      for (const Layer& l : layers) {
        const int sx = x - l.ox, sy = y - l.oy;
        if (sx >= l.x0 && sx < l.x1 && sy >= l.y0 && sy < l.y1) expected = CodedPixel(sx, sy, moved_tag);
      }
      if (At(out, x, y) != expected && ++mismatches <= 3) {
        ADD_FAILURE() << what << " at (" << x << ", " << y << ") got " << At(out, x, y) << " expected " << expected;
      }
    }
  }
  EXPECT_EQ(0, mismatches) << what;
}

// ---------------------------------------------------------------------------------------------
// Slide: with newIn 1 the new picture enters from the side opposite its direction of travel;
// with newIn 0 the old picture leaves in that direction.

struct Direction {
  int ux, uy;  // direction of travel
};
const Direction kSlideDirections[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

TEST(TransitionSlide, PicturesMoveByTheStepsShare) {
  const int sizes[][2] = {{160, 120}, {161, 97}};
  for (const auto& size : sizes) {
    const int W = size[0], H = size[1];
    for (int dir = 0; dir < 8; ++dir) {
      for (int newIn = 0; newIn <= 1; ++newIn) {
        for (int step : kSteps) {
          Pictures p(W, H);
          pictoria::TransitionSlide(p.out.get(), p.from.get(), p.to.get(), step, newIn, dir);
          const Direction d = kSlideDirections[dir];
          const int travelled_x = W * step / 30, travelled_y = H * step / 30;
          const std::string what = "slide dir " + std::to_string(dir) + " newIn " + std::to_string(newIn) +
                                   " step " + std::to_string(step) + " size " + std::to_string(W);
          if (newIn == 1) {
            // Still to travel: (W - travelled) in the direction of travel, so it sits behind.
            const Layer to_layer{0, 0, W, H, -d.ux * (W - travelled_x), -d.uy * (H - travelled_y)};
            ExpectLayers(*p.out, W, H, 0, 1, {to_layer}, what);
          } else {
            const Layer from_layer{0, 0, W, H, d.ux * travelled_x, d.uy * travelled_y};
            ExpectLayers(*p.out, W, H, 1, 0, {from_layer}, what);
          }
        }
      }
    }
  }
}

TEST(TransitionSlide, LeftwardEntryAtStepThree) {
  // 640 x 480, step 3: the new picture's columns 0 .. 63 are in columns 576 .. 639.
  Pictures p(640, 480);
  pictoria::TransitionSlide(p.out.get(), p.from.get(), p.to.get(), 3, 1, 0);
  EXPECT_EQ(CodedPixel(575, 200, 0), At(*p.out, 575, 200));
  EXPECT_EQ(CodedPixel(0, 200, 1), At(*p.out, 576, 200));
  EXPECT_EQ(CodedPixel(63, 479, 1), At(*p.out, 639, 479));
}

TEST(TransitionSlide, UnknownDirectionKeepsTheStartingCopy) {
  for (int newIn = 0; newIn <= 1; ++newIn) {
    Pictures p(40, 30);
    pictoria::TransitionSlide(p.out.get(), p.from.get(), p.to.get(), 12, newIn, 8);
    EXPECT_TRUE(SamePixels(*p.out, newIn == 1 ? *p.from : *p.to));
  }
}

// ---------------------------------------------------------------------------------------------
// Blinds: the new picture shows through openings that grow from one edge of each blind or one
// corner of each cell; columns and rows past the last whole blind keep the old picture.

bool BlindOpen(int pos, int cell, int opening, bool from_far_edge) {
  return from_far_edge ? pos >= cell - opening : pos < opening;
}

TEST(TransitionBlinds, OpeningsGrowWithTheStep) {
  const int sizes[][2] = {{644, 480}, {163, 97}};
  for (const auto& size : sizes) {
    const int W = size[0], H = size[1];
    const int cw = W / 10, ch = H / 10;
    for (int dir = 0; dir < 8; ++dir) {
      for (int step : kSteps) {
        Pictures p(W, H);
        pictoria::TransitionBlinds(p.out.get(), p.from.get(), p.to.get(), step, dir);
        const int ow = cw * step / 30, oh = ch * step / 30;
        int mismatches = 0;
        for (int y = 0; y < H; ++y) {
          for (int x = 0; x < W; ++x) {
            bool shows_new;
            if (step >= 30) {
              shows_new = true;
            } else {
              const bool in_x = x < 10 * cw, in_y = y < 10 * ch;
              const bool open_x_right = in_x && BlindOpen(x % cw, cw, ow, true);
              const bool open_x_left = in_x && BlindOpen(x % cw, cw, ow, false);
              const bool open_y_bottom = in_y && BlindOpen(y % ch, ch, oh, true);
              const bool open_y_top = in_y && BlindOpen(y % ch, ch, oh, false);
              switch (dir) {
                case 0: shows_new = open_x_right; break;
                case 1: shows_new = open_x_left; break;
                case 2: shows_new = open_y_top; break;
                case 3: shows_new = open_y_bottom; break;
                case 4: shows_new = open_x_right && open_y_bottom; break;
                case 5: shows_new = open_x_right && open_y_top; break;
                case 6: shows_new = open_x_left && open_y_bottom; break;
                default: shows_new = open_x_left && open_y_top; break;
              }
            }
            const cv::Vec3b expected = CodedPixel(x, y, shows_new ? 1 : 0);
            if (At(*p.out, x, y) != expected && ++mismatches <= 3) {
              ADD_FAILURE() << "blinds dir " << dir << " step " << step << " width " << W << " at (" << x << ", "
                            << y << ")";
            }
          }
        }
        EXPECT_EQ(0, mismatches);
      }
    }
  }
}

TEST(TransitionBlinds, ColumnsPastTheLastBlindStayOldUntilTheEnd) {
  Pictures p(644, 480);
  pictoria::TransitionBlinds(p.out.get(), p.from.get(), p.to.get(), 29, 0);
  for (int x = 640; x < 644; ++x) EXPECT_EQ(CodedPixel(x, 10, 0), At(*p.out, x, 10));
  EXPECT_EQ(CodedPixel(639, 10, 1), At(*p.out, 639, 10));
}

// ---------------------------------------------------------------------------------------------
// Quadrants: each quarter moves along its own direction; coming in it starts one half-size
// away from home, going out it ends one half-size away.

struct QuarterMoves {
  Direction in[4];   // top-left, top-right, bottom-right, bottom-left
  Direction out[4];
};
const QuarterMoves kPatterns[] = {
    {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},  // diagonal, corners
    // Coming in: top-left down, top-right left, bottom-right up, bottom-left right (they start
    // above, right of, below and left of home); going out: left, up, right, down.
    {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, {{-1, 0}, {0, -1}, {1, 0}, {0, 1}}},
    // Coming in: right, down, left, up; going out: up, right, down, left.
    {{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}},
};

std::vector<Layer> QuarterLayers(int W, int H, const Direction moves[4], int ox_size, int oy_size) {
  const int hw = W / 2, hh = H / 2;
  const int homes[4][4] = {{0, 0, hw, hh}, {hw, 0, W, hh}, {hw, hh, W, H}, {0, hh, hw, H}};
  std::vector<Layer> layers;
  for (int q = 0; q < 4; ++q) {
    layers.push_back({homes[q][0], homes[q][1], homes[q][2], homes[q][3], moves[q].ux * ox_size, moves[q].uy * oy_size});
  }
  return layers;
}

void CheckQuadrants(const std::function<void(Pictures&, int step, int newIn, int pattern)>& run, int only_newIn,
                    int only_pattern) {
  const int W = 160, H = 120, hw = W / 2, hh = H / 2;
  for (int pattern = 0; pattern < 3; ++pattern) {
    if (only_pattern >= 0 && pattern != only_pattern) continue;
    for (int newIn = 0; newIn <= 1; ++newIn) {
      if (only_newIn >= 0 && newIn != only_newIn) continue;
      for (int step : kSteps) {
        Pictures p(W, H);
        run(p, step, newIn, pattern);
        const int dx = hw * step / 30, dy = hh * step / 30;
        const std::string what =
            "quadrants pattern " + std::to_string(pattern) + " newIn " + std::to_string(newIn) + " step " + std::to_string(step);
        if (newIn == 1) {
          ExpectLayers(*p.out, W, H, 0, 1, QuarterLayers(W, H, kPatterns[pattern].in, hw - dx, hh - dy), what);
        } else {
          ExpectLayers(*p.out, W, H, 1, 0, QuarterLayers(W, H, kPatterns[pattern].out, dx, dy), what);
        }
      }
    }
  }
}

TEST(TransitionQuadrants, QuartersMoveAlongTheirDirections) {
  CheckQuadrants(
      [](Pictures& p, int step, int newIn, int pattern) {
        pictoria::TransitionQuadrants(p.out.get(), p.from.get(), p.to.get(), step, newIn, pattern);
      },
      -1, -1);
}

TEST(TransitionQuadrants, UnknownPatternKeepsTheStartingCopy) {
  for (int newIn = 0; newIn <= 1; ++newIn) {
    Pictures p(40, 30);
    pictoria::TransitionQuadrants(p.out.get(), p.from.get(), p.to.get(), 12, newIn, 3);
    EXPECT_TRUE(SamePixels(*p.out, newIn == 1 ? *p.from : *p.to));
  }
}

// ---------------------------------------------------------------------------------------------
// Fade

TEST(TransitionFade, WeightsTheTwoPicturesAndRoundsHalvesToEven) {
  struct Case {
    int step;
    uint8_t from, to, expected;
  };
  const Case cases[] = {
      {15, 0, 255, 128},   // 127.5
      {15, 1, 2, 2},       // 1.5
      {15, 2, 3, 2},       // 2.5
      {15, 10, 20, 15},
      {15, 200, 201, 200},  // 200.5
      {10, 0, 255, 85},     // a third
      {10, 255, 0, 170},
      {1, 0, 30, 1},
      {29, 0, 30, 29},
      {0, 7, 9, 7},
      {30, 7, 9, 9},
      {-5, 7, 9, 7},
      {99, 7, 9, 9},
  };
  for (const Case& c : cases) {
    Bmp from = Solid(32, -8, cv::Vec3b(c.from, c.from, c.from));
    Bmp to = Solid(32, -8, cv::Vec3b(c.to, c.to, c.to));
    Bmp out = Solid(32, -8, cv::Vec3b(1, 1, 1));
    pictoria::TransitionFade(out.get(), from.get(), to.get(), c.step);
    EXPECT_EQ(cv::Vec3b(c.expected, c.expected, c.expected), At(*out, 31, 7))
        << "step " << c.step << " from " << int(c.from) << " to " << int(c.to);
  }
}

// ---------------------------------------------------------------------------------------------
// Mask

TEST(TransitionMask, ShapeShrinksAroundTheCentreComingIn) {
  const int W = 640, H = 480;
  Bmp from = Solid(W, -H, cv::Vec3b(10, 20, 30));
  Bmp to = Solid(W, -H, cv::Vec3b(200, 150, 100));
  Bmp mask = Solid(W, -H, cv::Vec3b(255, 255, 255));
  pictoria::MaskScratch scratch;
  const cv::Vec3b old_colour(10, 20, 30), new_colour(200, 150, 100);
  struct Case {
    int step, newIn;
    cv::Vec3b centre, corner;
  };
  const Case cases[] = {
      // newIn 1: the old picture inside the shape, which at step 1 is about 6 times the frame
      // and at step 29 about 0.07 times.
      {1, 1, old_colour, old_colour},
      {15, 1, old_colour, old_colour},  // 1.76 times, turned by 180 degrees: still covers all
      {29, 1, old_colour, new_colour},
      // newIn 0: the new picture inside the shape as it grows.
      {1, 0, new_colour, old_colour},
      {29, 0, new_colour, new_colour},
      {0, 1, old_colour, old_colour},
      {30, 0, new_colour, new_colour},
  };
  for (const Case& c : cases) {
    Bmp out = Solid(W, -H, cv::Vec3b(1, 1, 1));
    pictoria::TransitionMask(out.get(), from.get(), to.get(), c.step, c.newIn, mask.get(), scratch);
    const std::string what = "step " + std::to_string(c.step) + " newIn " + std::to_string(c.newIn);
    for (int dy = -10; dy <= 10; dy += 5) {
      for (int dx = -10; dx <= 10; dx += 5) EXPECT_EQ(c.centre, At(*out, W / 2 + dx, H / 2 + dy)) << what;
    }
    EXPECT_EQ(c.corner, At(*out, 0, 0)) << what;
    EXPECT_EQ(c.corner, At(*out, W - 1, H - 1)) << what;
    // At step 29 / step 1 the shape is 0.07 of the frame (45 x 34 pixels): 40 pixels away from
    // the centre is outside it.
    if ((c.step == 29 && c.newIn == 1) || (c.step == 1 && c.newIn == 0)) {
      EXPECT_EQ(c.corner, At(*out, W / 2 + 40, H / 2)) << what;
      EXPECT_EQ(c.corner, At(*out, W / 2, H / 2 - 40)) << what;
    }
  }
}

TEST(TransitionMask, MaskWithoutPixelsOrOfAnotherSizeShowsTheNewPicture) {
  Pictures p(64, 48);
  pictoria::MaskScratch scratch;
  CMyBmpData no_pixels;
  Bmp other_size = Solid(32, -48, cv::Vec3b(255, 255, 255));
  for (const CMyBmpData* mask : {static_cast<const CMyBmpData*>(&no_pixels), static_cast<const CMyBmpData*>(other_size.get())}) {
    Bmp out = Solid(64, -48, cv::Vec3b(1, 1, 1));
    ASSERT_NO_THROW(pictoria::TransitionMask(out.get(), p.from.get(), p.to.get(), 12, 1, mask, scratch));
    EXPECT_TRUE(SamePixels(*out, *p.to));
  }
}

TEST(TransitionMask, ScratchFollowsTheOutputSize) {
  pictoria::MaskScratch scratch;
  for (int w : {64, 160, 32}) {
    const int h = w * 3 / 4;
    Bmp from = Solid(w, -h, cv::Vec3b(10, 20, 30));
    Bmp to = Solid(w, -h, cv::Vec3b(200, 150, 100));
    Bmp mask = Solid(w, -h, cv::Vec3b(255, 255, 255));
    Bmp out = Solid(w, -h, cv::Vec3b(1, 1, 1));
    pictoria::TransitionMask(out.get(), from.get(), to.get(), 15, 1, mask.get(), scratch);
    EXPECT_EQ(cv::Vec3b(10, 20, 30), At(*out, w / 2, h / 2)) << w;
    EXPECT_EQ(cv::Size(w, h), scratch.rotated.size());
  }
}

// ---------------------------------------------------------------------------------------------
// What every transition shares.

using Run = std::function<void(CMyBmpData*, const CMyBmpData*, const CMyBmpData*, int)>;

std::vector<std::pair<std::string, Run>> AllTransitions(pictoria::MaskScratch& scratch, const CMyBmpData* mask) {
  return {
      {"fade", [](auto o, auto f, auto t, int s) { pictoria::TransitionFade(o, f, t, s); }},
      {"slide", [](auto o, auto f, auto t, int s) { pictoria::TransitionSlide(o, f, t, s, 1, 3); }},
      {"blinds", [](auto o, auto f, auto t, int s) { pictoria::TransitionBlinds(o, f, t, s, 5); }},
      {"quadrants", [](auto o, auto f, auto t, int s) { pictoria::TransitionQuadrants(o, f, t, s, 0, 1); }},
      {"mask",
       [&scratch, mask](auto o, auto f, auto t, int s) { pictoria::TransitionMask(o, f, t, s, 1, mask, scratch); }},
  };
}

TEST(Transitions, EndStepsCopyTheOldAndTheNewPicture) {
  pictoria::MaskScratch scratch;
  Bmp mask = Solid(48, -36, cv::Vec3b(255, 255, 255));
  for (auto& [name, run] : AllTransitions(scratch, mask.get())) {
    for (int step : {-3, 0, 30, 31, 1000}) {
      Pictures p(48, 36);
      run(p.out.get(), p.from.get(), p.to.get(), step);
      EXPECT_TRUE(SamePixels(*p.out, step <= 0 ? *p.from : *p.to)) << name << " step " << step;
    }
  }
}

TEST(Transitions, PicturesOfAnotherSizeAreRefused) {
  pictoria::MaskScratch scratch;
  Bmp mask = Solid(48, -36, cv::Vec3b(255, 255, 255));
  for (auto& [name, run] : AllTransitions(scratch, mask.get())) {
    for (int step : {0, 12, 30}) {
      Bmp out = Solid(48, -36, cv::Vec3b(1, 2, 3));
      Bmp good = Coded(48, -36);
      Bmp small = Coded(24, -18);
      Bmp wide = Coded(50, -36);
      run(out.get(), small.get(), good.get(), step);
      run(out.get(), good.get(), small.get(), step);
      run(out.get(), good.get(), wide.get(), step);
      Bmp small_out = Solid(24, -18, cv::Vec3b(1, 2, 3));
      run(small_out.get(), good.get(), good.get(), step);
      EXPECT_EQ(cv::Vec3b(1, 2, 3), At(*out, 47, 35)) << name;
      EXPECT_EQ(cv::Vec3b(1, 2, 3), At(*out, 0, 0)) << name;
      EXPECT_EQ(cv::Vec3b(1, 2, 3), At(*small_out, 23, 17)) << name;
      CMyBmpData empty;
      run(out.get(), &empty, good.get(), step);
      run(nullptr, good.get(), good.get(), step);
      run(out.get(), good.get(), nullptr, step);
      EXPECT_EQ(cv::Vec3b(1, 2, 3), At(*out, 20, 20)) << name;
    }
  }
}

}  // namespace
