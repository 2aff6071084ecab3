#include "SoftwareRendererAccess.h"

namespace
{
// The access a derived class has to the renderer's state stack.
struct StateStackAccess : private juce::LowLevelGraphicsSoftwareRenderer
{
    static SoftwareRendererAccess::SavedState* of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        return (renderer.*(&StateStackAccess::stack)).operator->();
    }
};
} // namespace

SoftwareRendererAccess::SavedState* SoftwareRendererAccess::stateOf (juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    return renderer != nullptr ? StateStackAccess::of (*renderer) : nullptr;
}
