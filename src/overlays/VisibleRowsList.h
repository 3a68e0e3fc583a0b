#pragma once

#include <JuceHeader.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vexlo
{
// The scrolled content of a long list whose rows are built only while they are in view (or
// within one view's height of it), so a history of thousands of entries opens at once. The
// rows' heights are known up front; the owner builds and destroys rows when asked.
//
// A viewport scrolls by moving this component, so moved() is where the rows in view change.
//
// Threads: message thread only.
class VisibleRowsList final : public juce::Component
{
public:
    // Called with the range of row indices that should exist now; the owner builds the missing
    // rows of the range, places them, and destroys the rows outside it.
    std::function<void (juce::Range<size_t>)> onRowsInViewChanged;

    // The heights of every row, top to bottom; the rows' tops follow from them.
    void setRowHeights (const std::vector<int>& heights)
    {
        tops.assign (heights.size() + 1, 0);
        for (size_t k = 0; k < heights.size(); ++k)
            tops[k + 1] = tops[k] + heights[k];
    }

    size_t numRows() const noexcept { return tops.empty() ? 0 : tops.size() - 1; }
    int totalHeight() const noexcept { return tops.empty() ? 0 : tops.back(); }
    int rowTop (size_t k) const noexcept { return tops[k]; }
    int rowHeight (size_t k) const noexcept { return tops[k + 1] - tops[k]; }

    // The rows that meet the visible part of the list, widened by one view's height either side.
    juce::Range<size_t> rowsInView() const
    {
        auto* holder = getParentComponent();
        if (holder == nullptr || numRows() == 0)
            return {};

        const int viewHeight = holder->getHeight();
        const int top = -getY() - viewHeight;
        const int bottom = -getY() + 2 * viewHeight;
        // First row whose bottom is below the top, and the first row that starts at or after the bottom.
        const auto first = (size_t) (std::upper_bound (tops.begin() + 1, tops.end(), top) - (tops.begin() + 1));
        const auto end = (size_t) (std::lower_bound (tops.begin(), tops.end() - 1, bottom) - tops.begin());
        return { std::min (first, numRows()), std::max (std::min (end, numRows()), std::min (first, numRows())) };
    }

    void update()
    {
        if (onRowsInViewChanged)
            onRowsInViewChanged (rowsInView());
    }

    void moved() override { update(); }

private:
    std::vector<int> tops;
};
} // namespace vexlo
