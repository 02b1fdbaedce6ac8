/*
 * Checks ParseVcamctlOptions field by field. Each option must land in its VcamctlOptions member,
 * and fields whose options are absent must keep their defaults. Every bad command line must fail
 * with an exact message: "unknown argument", "missing value for", "bad value for <option>:
 * <value>", or a rule about which options belong together. A separate test checks that the
 * --record file's extension chooses between recording picture and sound or sound alone.
 */
#include "app/vcamctl/VcamctlOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// "slide:3:out" shows the transition form: the effect name, then the direction 3 into eDir, and
// ":out" turning bNewIn to 0. "camera:" in --pip gives pip_kind 1, followed by the four box
// fractions in order. Effect names keep the case they were given.
TEST(VcamctlOptions, ReadsEverySettingIntoWhatTheEngineIsTold) {
  VcamctlOptions o;
  std::string error;
  ASSERT_TRUE(ParseVcamctlOptions({"--size", "320x240", "--slideshow", "/pics", "--interval", "4000", "--effect",
                                   "a.efc", "--effect", "b.EFC", "--subtitle", "你好 world", "--scroll", "-6",
                                   "--transition", "slide:3:out", "--pip", "camera:0.1,0.2,0.5,0.6", "--seconds", "2.5",
                                   "--verbose"},
                                  o, error))
      << error;
  // The default is checked on a fresh struct, so the true value below can only come from
  // --verbose.
  EXPECT_FALSE(VcamctlOptions{}.verbose);
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 240);
  EXPECT_EQ(o.slideshow_folder, "/pics");
  EXPECT_EQ(o.interval_ms, 4000);
  EXPECT_EQ(o.effects, (Args{"a.efc", "b.EFC"}));
  EXPECT_EQ(o.subtitle, "你好 world");
  EXPECT_EQ(o.scroll_step, -6);
  ASSERT_TRUE(o.transition);
  EXPECT_EQ(o.transition->eEffect, TRANSITION_SLIDE);
  EXPECT_EQ(o.transition->eDir, 3);
  EXPECT_EQ(o.transition->bNewIn, 0);
  EXPECT_EQ(o.pip_kind, 1);
  EXPECT_FLOAT_EQ(o.pip_rect[1], 0.2f);
  EXPECT_FLOAT_EQ(o.pip_rect[3], 0.6f);
  EXPECT_DOUBLE_EQ(o.seconds, 2.5);
}

TEST(VcamctlOptions, LoopbackDeviceByPathOrAuto) {
  // The value is stored exactly as given, whether it is "auto" or a device path; a bare "video10"
  // is refused further down.
  for (const std::string device : {"auto", "/dev/video10"}) {
    VcamctlOptions o;
    std::string error;
    ASSERT_TRUE(ParseVcamctlOptions({"--v4l2", device}, o, error)) << error;
    EXPECT_EQ(o.v4l2_device, device);
  }
  EXPECT_TRUE(VcamctlOptions{}.v4l2_device.empty());
}

// A number after a transition name goes to eDir for slide and blinds but to eRotation for
// quadrants. "mask:" takes a file path into szMaskFile. Without ":out", bNewIn stays 1.
TEST(VcamctlOptions, TransitionsAndRegions) {
  struct Case {
    Args args;
    int effect, dir, rotation, new_in;
    std::string mask;
  } cases[] = {
      {{"--transition", "fade"}, TRANSITION_FADE, 0, 0, 1, ""},
      {{"--transition", "blinds:7"}, TRANSITION_BLINDS, 7, 0, 1, ""},
      {{"--transition", "quadrants:2:out"}, TRANSITION_QUADRANTS, 0, 2, 0, ""},
      {{"--transition", "mask:/m/star.efc"}, TRANSITION_MASK, 0, 0, 1, "/m/star.efc"},
  };
  for (const Case& c : cases) {
    VcamctlOptions o;
    std::string error;
    ASSERT_TRUE(ParseVcamctlOptions(c.args, o, error)) << c.args[1] << ": " << error;
    EXPECT_EQ(o.transition->eEffect, c.effect) << c.args[1];
    EXPECT_EQ(o.transition->eDir, c.dir) << c.args[1];
    EXPECT_EQ(o.transition->eRotation, c.rotation) << c.args[1];
    EXPECT_EQ(o.transition->bNewIn, c.new_in) << c.args[1];
    EXPECT_EQ(std::string(o.transition->szMaskFile), c.mask) << c.args[1];
  }
  VcamctlOptions o;
  std::string error;
  // The region is read as left,top,right,bottom, and a negative left is accepted.
  ASSERT_TRUE(ParseVcamctlOptions({"--desktop", "-100,0,540,480"}, o, error)) << error;
  EXPECT_EQ(o.desktop->left, -100);
  EXPECT_EQ(o.desktop->bottom, 480);
}

// "accompaniment" maps to 0 and "original" to 1. A volume of 0 is accepted at the bottom of the
// range. Without --volume or --loop, the defaults 100 and false hold.
TEST(VcamctlOptions, PlayerSettings) {
  VcamctlOptions o;
  std::string error;
  ASSERT_TRUE(ParseVcamctlOptions({"--play", "/m/song.qmz", "--lyric", "/m/song.ksc", "--volume", "0", "--vocal",
                                   "accompaniment", "--loop"},
                                  o, error))
      << error;
  EXPECT_EQ(o.play_file, "/m/song.qmz");
  EXPECT_EQ(o.lyric_file, "/m/song.ksc");
  EXPECT_EQ(o.volume, 0);
  EXPECT_EQ(o.lead_vocal, 0);
  EXPECT_TRUE(o.loop);
  VcamctlOptions d;
  ASSERT_TRUE(ParseVcamctlOptions({"--play", "a.mp4", "--vocal", "original"}, d, error)) << error;
  EXPECT_EQ(d.volume, 100);
  EXPECT_EQ(d.lead_vocal, 1);
  EXPECT_FALSE(d.loop);
}

TEST(VcamctlOptions, CameraChoices) {
  VcamctlOptions o;
  std::string error;
  // A camera name containing a space and a non-ASCII whitening name are both kept verbatim;
  // --list-cameras parses on its own.
  ASSERT_TRUE(ParseVcamctlOptions({"--camera", "USB Camera", "--format", "2", "--stretch", "20", "--whitening", "美白"},
                                  o, error))
      << error;
  EXPECT_EQ(o.camera, "USB Camera");
  EXPECT_EQ(o.camera_format, 2);
  EXPECT_EQ(o.stretch_percent, 20);
  EXPECT_EQ(o.whitening, "美白");
  VcamctlOptions list;
  ASSERT_TRUE(ParseVcamctlOptions({"--list-cameras"}, list, error)) << error;
  EXPECT_TRUE(list.list_cameras);
}

// Messages are compared in full. Note the near-boundary refusals: 322 wide is refused although 320
// passes, an interval of 2999 is refused although 4000 passes, a zero-width desktop region is
// refused, fade takes no number, and --format -1 is refused even though -1 is the field's own
// default. Any two main sources are refused whatever their order. Camera-only and --play-only
// options fail without the option they belong to.
TEST(VcamctlOptions, BadArgumentsAreNamedInTheError) {
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown argument: --bogus"},
      {{"--size"}, "missing value for --size"},
      {{"--size", "800x600"}, "bad value for --size: 800x600"},  // larger than the channel holds
      {{"--size", "322x240"}, "bad value for --size: 322x240"},
      {{"--size", "320x"}, "bad value for --size: 320x"},
      {{"--interval", "2999"}, "bad value for --interval: 2999"},
      {{"--desktop", "10,10,10,20"}, "bad value for --desktop: 10,10,10,20"},
      {{"--desktop", "1,2,3"}, "bad value for --desktop: 1,2,3"},
      {{"--transition", "slide:8"}, "bad value for --transition: slide:8"},
      {{"--transition", "spin"}, "bad value for --transition: spin"},
      {{"--transition", "fade:1"}, "bad value for --transition: fade:1"},
      {{"--pip", "desktop"}, "bad value for --pip: desktop"},
      {{"--pip", "camera:0.1,0.2,nan,0.4"}, "bad value for --pip: camera:0.1,0.2,nan,0.4"},
      {{"--seconds", "-1"}, "bad value for --seconds: -1"},
      {{"--subtitle-y", "1.5"}, "bad value for --subtitle-y: 1.5"},
      {{"--slideshow", "/p", "--desktop", "0,0,10,10"},
       "--slideshow, --desktop, --camera and --play each choose the main source; give one"},
      {{"--camera", "0", "--slideshow", "/p"}, "--slideshow, --desktop, --camera and --play each choose the main source; give one"},
      {{"--camera"}, "missing value for --camera"},
      {{"--camera", "0", "--stretch", "100"}, "bad value for --stretch: 100"},
      {{"--camera", "0", "--format", "-1"}, "bad value for --format: -1"},
      {{"--stretch", "20"}, "--format, --stretch and --whitening are for the camera; give --camera too"},
      {{"--whitening", "1"}, "--format, --stretch and --whitening are for the camera; give --camera too"},
      {{"--play", "a.mp4", "--slideshow", "/p"}, "--slideshow, --desktop, --camera and --play each choose the main source; give one"},
      {{"--play", "a.mp4", "--volume", "101"}, "bad value for --volume: 101"},
      {{"--play", "a.mp4", "--volume", "-1"}, "bad value for --volume: -1"},
      {{"--play", "a.mp4", "--vocal", "lead"}, "bad value for --vocal: lead"},
      {{"--play"}, "missing value for --play"},
      {{"--lyric", "a.ksc"}, "--lyric, --volume, --vocal and --loop go with --play"},
      {{"--loop"}, "--lyric, --volume, --vocal and --loop go with --play"},
      {{"--v4l2", "video10"}, "bad value for --v4l2: video10"},
      {{"--v4l2"}, "missing value for --v4l2"},
  };
  // Each case gets fresh options and a fresh error, so nothing carries over from the case before.
  for (const Case& c : cases) {
    VcamctlOptions o;
    std::string error;
    EXPECT_FALSE(ParseVcamctlOptions(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace

namespace {

// The extension is matched without regard to case. ".wmv" sets record_video and ".wma" records
// sound alone. A dot in a folder name does not count, as "a.b/c.Wmv" shows. A name that is only
// ".wmv", a trailing slash and an empty extension are all refused.
TEST(VcamctlOptions, RecordFileChoosesPictureAndSoundOrSoundAlone) {
  struct Case {
    std::string file;
    bool accepted;
    bool video;
  } cases[] = {
      {"/tmp/show.wmv", true, true},   {"show.WMA", true, false}, {"a.b/c.Wmv", true, true},
      {"/tmp/show.mp4", false, false}, {"show", false, false},    {"/tmp/.wmv", false, false},
      {"dir.wmv/", false, false},      {"show.", false, false},
  };
  for (const Case& c : cases) {
    VcamctlOptions o;
    std::string error;
    EXPECT_EQ(ParseVcamctlOptions({"--record", c.file, "--seconds", "3"}, o, error), c.accepted) << c.file;
    if (!c.accepted) {
      // For refused files the exact wording is left open; only the option's name must appear in
      // the message.
      EXPECT_NE(error.find("--record"), std::string::npos) << c.file << ": " << error;
      continue;
    }
    EXPECT_EQ(o.record_file, c.file);
    EXPECT_EQ(o.record_video, c.video) << c.file;
  }
  VcamctlOptions o;
  std::string error;
  // --record as the last argument is missing its value and fails like any other option.
  EXPECT_FALSE(ParseVcamctlOptions({"--record"}, o, error));
  EXPECT_NE(error.find("missing value for --record"), std::string::npos) << error;
}

}  // namespace
