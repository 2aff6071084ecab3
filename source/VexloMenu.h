#pragma once

#include "OrvikUIFeel.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One artist folder of the sample library and the names of its instruments.
class Artist
{
public:
    explicit Artist (juce::StringRef name);

    void addVexlo (juce::StringRef name);
    int numberOfVexlos() const;

    // The name at index, or an empty string outside 0 .. numberOfVexlos() - 1.
    juce::String getVexloName (int index) const;
    const juce::String& getArtistName() const;

private:
    juce::String artistName;
    juce::StringArray vexloNames;
};

// The sample instruments installed under the library folder, read once when
// it is built: by artist, and as one flat list addressed by a flat index
// (artist by artist, each artist's instruments in order).
class Database
{
public:
    // Where installers put sample instruments, one folder per artist.
    static constexpr const char* libraryFolderPath = "/Library/Application Support/Kelvor-Audio/Vexlo";

    Database();

    // Reads another folder instead of the library folder; for tests.
    explicit Database (const juce::File& libraryFolder);

    // Full path and display name at a flat index; an empty string outside the list.
    const juce::String& getFilePathFromIndex (int index) const;
    const juce::String& getFileNameFromIndex (int index) const;

    juce::OwnedArray<Artist> artists;
    juce::StringArray filePaths;
    juce::StringArray fileNames;

private:
    void initFiles (const juce::File& libraryFolder);
};

// The strip with the "Vexlos" button, which opens a menu of the library's
// instruments by artist, and a label with the name of the last one chosen.
class VexloMenu : public juce::Component,
                  public juce::Button::Listener
{
public:
    explicit VexloMenu (VexloAudioProcessor& processor);

    // Reads another folder instead of the library folder; for tests.
    VexloMenu (VexloAudioProcessor& processor, const juce::File& libraryFolder);

    ~VexloMenu() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // What the popup menu reports: 0 when it was dismissed, otherwise the
    // chosen item's ID, which is its flat index plus one.
    void menuItemChosen (int result);

    const juce::PopupMenu& getPopupMenu() const noexcept { return popupMenu; }

    // Brings the name label up to the last choice; the editor's tick and the
    // strip's paint call it.
    void showChosenName();

private:
    void buildStrip();
    void prepareMenu();

    Database database;
    juce::PopupMenu popupMenu;
    OrvikUIFeel uiFeel;
    std::unique_ptr<juce::TextButton> menuButton;
    std::unique_ptr<juce::Label> nameLabel;
    juce::String selectedName;
    VexloAudioProcessor& audioProcessor;
    int menusShowing = 0; // shown by showMenuAsync and still to give their result

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloMenu)
};
