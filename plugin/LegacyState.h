#pragma once

namespace juce { class ValueTree; }

// Items older versions wrote into the state; removed whenever a state or preset is read,
// so they never come back in the next save.
void removeLegacyItems (juce::ValueTree& tree);
