// Records with which the desktop program configures picture transitions and skin whitening
// through the core engine. They are copied whole between the program, the core and the image
// core, so their field order is fixed.
#pragma once

#include <cstdint>

// Room for a path of 260 UTF-16 units in UTF-8 (at most 3 bytes per unit), zero-terminated.
inline constexpr int kEffectPathBytes = 260 * 3;

// Values of TransitionParam::eEffect.
enum TransitionEffect : int32_t {
  TRANSITION_NONE = 0,
  TRANSITION_FADE = 1,
  TRANSITION_SLIDE = 2,
  TRANSITION_BLINDS = 3,
  TRANSITION_QUADRANTS = 4,
  TRANSITION_MASK = 5,
};

// Values of TransitionParam::eDir for the slide and blinds transitions: where the new picture
// comes in (of a top-down frame).
enum TransitionDirection : int32_t {
  DIRECTION_FROM_RIGHT = 0,
  DIRECTION_FROM_LEFT = 1,
  DIRECTION_FROM_BOTTOM = 2,
  DIRECTION_FROM_TOP = 3,
  DIRECTION_FROM_BOTTOM_RIGHT = 4,
  DIRECTION_FROM_TOP_RIGHT = 5,
  DIRECTION_FROM_BOTTOM_LEFT = 6,
  DIRECTION_FROM_TOP_LEFT = 7,
};

// Values of TransitionParam::eRotation for the quadrants transition: how the four quarters
// grow.
enum QuadrantPattern : int32_t {
  QUADRANTS_FROM_CORNERS = 0,    // each quarter from its outer corner
  QUADRANTS_COUNTERCLOCKWISE = 1,
  QUADRANTS_CLOCKWISE = 2,
};

// Transitions last this many steps: step <= 0 shows the old picture, step >= 30 the new one.
inline constexpr int kTransitionSteps = 30;

struct TransitionParam {
  int32_t eEffect;    // TransitionEffect
  int32_t bNewIn;     // 1: the new picture moves in over the old; 0: the old moves out
  int32_t eDir;       // TransitionDirection of slide and blinds
  int32_t eRotation;  // QuadrantPattern
  char szMaskFile[kEffectPathBytes];  // mask picture of the mask transition, UTF-8
};

// Values of SkinWhiteningParam::nSmoothing.
enum SkinSmoothing : int32_t {
  SKIN_SMOOTH_NONE = 0,
  SKIN_SMOOTH_MEDIAN = 1,    // 3 x 3 median
  SKIN_SMOOTH_GAUSSIAN = 2,  // 3 x 3 Gaussian
};

// Values of SkinWhiteningParam::nMaskMode.
enum SkinMaskMode : int32_t {
  SKIN_MASK_NONE = 0,
  SKIN_MASK_BLEND = 1,         // blend with the mask picture
  SKIN_MASK_BLEND_TINTED = 2,  // blend with the mask picture tinted by the three amounts
};

struct SkinWhiteningParam {
  float fGamma;        // above 1.0 brightens through the gamma table
  int32_t nSmoothing;  // SkinSmoothing
  uint8_t byRed;       // amounts added to every pixel (brightness) or used to tint the mask
  uint8_t byGreen;
  uint8_t byBlue;
  int32_t nMaskMode;     // SkinMaskMode
  float fFrameWeight;    // weight of the frame in the mask blend
  float fMaskWeight;     // weight of the mask in the mask blend
  float fOffset;         // added after the weighted blend
  float fContrast;       // above 0 scales the distance from mid-grey by (1 + contrast)
  char szMaskFile[kEffectPathBytes];  // mask picture, UTF-8; empty = none
};
