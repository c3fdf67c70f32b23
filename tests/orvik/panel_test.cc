/*
 * Tables of inputs and expected results fix how the panel functions correct a setting in place and
 * which text they return. The settle functions write through pointers, so each case passes local
 * copies and checks both the text and the values left behind.
 */
#include "orvik/panel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The word follows the incoming value, not the corrected one: 2 gives " Manual", but 3 becomes 2
// with an empty word.
TEST(Panel, HolderTypeRules) {
  struct Case {
    float in;
    float out;
    int layout;
    const char* word;
  };
  const Case cases[] = {
      {0, 0, 3, " Auto"}, {1, 1, 3, " SemiAuto"}, {2, 2, 4, " Manual"},
      {3, 2, 4, ""},      {-1, 2, 4, ""},         {0.5f, 2, 4, ""},
  };
  for (const Case& c : cases) {
    float holder = c.in;
    int layout = 0;
    EXPECT_EQ(orvik::settleHolderType(&holder, &layout), c.word) << c.in;
    EXPECT_EQ(holder, c.out) << c.in;
    EXPECT_EQ(layout, c.layout) << c.in;
  }
}

// Only an exact 1 selects the second choice; 0.99 is not rounded up but becomes 0.
TEST(Panel, SpecimenTypeAndSpeedRules) {
  struct Case {
    float in;
    float out;
    const char* specimen;
    const char* speed;
    const char* letter;
  };
  const Case cases[] = {
      {0, 0, " Cylinder", " High", " H"},     {1, 1, " Cube", " Low", " L"},
      {2, 0, " Cylinder", " High", " H"},     {-1, 0, " Cylinder", " High", " H"},
      {0.99f, 0, " Cylinder", " High", " H"},
  };
  for (const Case& c : cases) {
    float specimen = c.in;
    EXPECT_EQ(orvik::settleSpecimenType(&specimen), c.specimen) << c.in;
    EXPECT_EQ(specimen, c.out) << c.in;
    float speed = c.in;
    std::string letter;
    EXPECT_EQ(orvik::settleSpeed(&speed, &letter), c.speed) << c.in;
    EXPECT_EQ(speed, c.out) << c.in;
    EXPECT_EQ(letter, c.letter) << c.in;
  }
}

// Both values share one exponent, set by the larger magnitude: 250 would be 25.00 at E+1, so the
// row uses E+2 and 3 shows as +0.03.
TEST(Panel, HolderRows) {
  struct Case {
    float first;
    float second;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "H1   +0.00  +0.00  E-5"},          {0.00015f, -0.00002f, "H1  +15.00  -2.00  E-5"},
      {0.0002f, 0, "H1   +2.00  +0.00  E-4"},  // 20 is above 19.99
      {0.0001999f, 0, "H1  +19.99  +0.00  E-5"}, {250, 3, "H1   +2.50  +0.03  E+2"},
      {-1.5f, 0.5f, "H1  -15.00  +5.00  E-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvik::holderRowText("H1", c.first, c.second), c.text) << c.first << " " << c.second;
  }
}

TEST(Panel, HolderPairThatCannotBeScaledStillEnds) {
  // 3e38 times 10^5 is not a finite float.
  const std::string row = orvik::holderRowText("H1", 3e38f, 0);
  // Only the label is compared; returning at all is the main check.
  EXPECT_EQ(row.substr(0, 2), "H1");
}

}  // namespace
