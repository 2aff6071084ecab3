#include "SampleDropTarget.h"

SampleDropTarget::SampleDropTarget (juce::Component& w)
    : window (w)
{
    window.addMouseListener (this, true);
}

SampleDropTarget::~SampleDropTarget()
{
    window.removeMouseListener (this);
}

void SampleDropTarget::setHandlers (Filter newFilter, Loader newLoader)
{
    filter = std::move (newFilter);
    loader = std::move (newLoader);
}

bool SampleDropTarget::isInterestedInFileDrag (const juce::StringArray& files)
{
    return filter != nullptr && filter (files);
}

void SampleDropTarget::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
}

void SampleDropTarget::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
}

void SampleDropTarget::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;

    if (loader != nullptr && isInterestedInFileDrag (files))
        loader (files);
}

void SampleDropTarget::mouseEnter (const juce::MouseEvent&) { forgetLastDrag(); }
void SampleDropTarget::mouseMove (const juce::MouseEvent&) { forgetLastDrag(); }
void SampleDropTarget::mouseExit (const juce::MouseEvent&) { forgetLastDrag(); }

void SampleDropTarget::forgetLastDrag()
{
    // Only between drags: during one this target would be told it was left.
    if (dragOver)
        return;

    if (auto* peer = window.getPeer())
    {
        // A drag exit at no position: the window's remembered component is
        // cleared, and with no target in a drag there is nobody to tell.
        juce::ComponentPeer::DragInfo none;
        none.files.add ({});
        peer->handleDragExit (none);
    }
}
