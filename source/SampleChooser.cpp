#include "SampleChooser.h"

SampleChooser::SampleChooser (juce::Component& c, VexloAudioProcessor& p, Loader l)
    : clickable (c), audioProcessor (p), loader (std::move (l))
{
    clickable.addMouseListener (this, true);
}

SampleChooser::~SampleChooser()
{
    *alive = false;
    clickable.removeMouseListener (this);
}

void SampleChooser::mouseUp (const juce::MouseEvent& e)
{
    // A plain left click that stayed where it began; drags and other
    // buttons are left alone.
    if (! e.mods.isLeftButtonDown() || ! e.mouseWasClicked() || e.mods.isAnyModifierKeyDown())
        return;

    if (! clickable.getLocalBounds().contains (e.getEventRelativeTo (&clickable).getPosition()))
        return;

    open();
}

juce::File SampleChooser::startFolder() const
{
    const auto loaded = audioProcessor.getLoadedSamplePath();

    if (juce::File::isAbsolutePath (loaded))
    {
        const auto folder = juce::File (loaded).getParentDirectory();

        if (folder.isDirectory())
            return folder;
    }

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void SampleChooser::open()
{
    if (chooser != nullptr)
        return;

    chooser = std::make_unique<juce::FileChooser> (title, startFolder(),
                                                   audioProcessor.getFormatManager().getWildcardForAllFormats());

    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // The callback may come after this object is gone only if the chooser
    // outlived it, which its ownership here rules out; the flag says so
    // should that ever change.
    chooser->launchAsync (flags, [this, alive = alive] (const juce::FileChooser& fc) {
        if (! *alive)
            return;

        const auto file = fc.getResult();

        // Released after the callback returns: the chooser is still running it.
        juce::MessageManager::callAsync ([this, alive] {
            if (*alive)
                chooser = nullptr;
        });

        if (file != juce::File() && loader != nullptr)
            loader (file);
    });
}
