#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Makes a whole window one target for audio files dragged from a file
// manager: whatever part of the window is under the pointer (the waveform,
// the menu strip, the knob panel), the window asks the same two questions.
//
// JUCE's window remembers the component a drag was last over and asks for a
// new target only when the pointer reaches another one; after a drop that
// nobody took it forgets nothing, so the next drag that comes in over that
// same component is never offered to it. The window's pointer events after
// such a drop (entering, moving, leaving: a drag in progress holds the
// pointer, so none come during one) make it forget, through the window's
// own drag-exit handling.
class SampleDropTarget : public juce::FileDragAndDropTarget,
                         private juce::MouseListener
{
public:
    using Filter = std::function<bool (const juce::StringArray&)>;
    using Loader = std::function<void (const juce::StringArray&)>;

    // window: the component the target covers, itself and all its children.
    explicit SampleDropTarget (juce::Component& window);
    ~SampleDropTarget() override;

    // Which drags to take (true only for a list holding a file that would
    // load) and what to do with a drop.
    void setHandlers (Filter, Loader);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void forgetLastDrag();

    juce::Component& window;
    Filter filter;
    Loader loader;
    bool dragOver = false;
};
