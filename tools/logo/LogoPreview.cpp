// Renders the embedded logo to a PNG, fitted and centred as the envelope
// panel fits it, so the artwork can be judged at the sizes it is shown.
// Usage: VexloLogoPreview out.png [width height [zoom]]
// A zoom above 1 enlarges the rendered pixels as blocks, for looking at them.
#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 4 && argc != 5)
    {
        std::cerr << "usage: " << argv[0] << " out.png [width height [zoom]]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const int width = argc >= 4 ? juce::String (argv[2]).getIntValue() : 50;
    const int height = argc >= 4 ? juce::String (argv[3]).getIntValue() : 40;
    const int zoom = argc == 5 ? juce::String (argv[4]).getIntValue() : 1;

    if (width <= 0 || height <= 0 || zoom <= 0 || zoom > 64)
    {
        std::cerr << "width and height must be positive, zoom from 1 to 64\n";
        return 2;
    }

    auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (BinaryData::LOGO_SVG_svg));
    auto logo = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;

    if (logo == nullptr)
    {
        std::cerr << "the embedded logo does not parse\n";
        return 1;
    }

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff1b1f24)); // about the waveform view's dark background
        logo->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    if (zoom > 1)
    {
        juce::Image large (juce::Image::ARGB, width * zoom, height * zoom, true);
        juce::Graphics g (large);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (image, juce::AffineTransform::scale ((float) zoom));
        image = large;
    }

    juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
