#pragma once
// Indents that line the cards up with the transcript's bubbles: system lines
// and cards start where the text inside a bubble starts, reply buttons where
// the bubbles' outer edge is.
inline constexpr int CARD_AVATAR_SLOT_WIDTH = 48;
inline constexpr int CARD_ROW_SPACING = 8;
inline constexpr int CARD_BUBBLE_HORIZONTAL_PADDING = 13;
inline constexpr int INFO_LEFT_MARGIN = CARD_AVATAR_SLOT_WIDTH + CARD_ROW_SPACING + CARD_BUBBLE_HORIZONTAL_PADDING;
inline constexpr int INFO_RIGHT_MARGIN = 10;
inline constexpr int QUICK_REPLY_LEFT_MARGIN = CARD_AVATAR_SLOT_WIDTH + CARD_ROW_SPACING;
