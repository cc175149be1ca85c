#pragma once

#include "plugin/VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <dlfcn.h>

namespace testsupport
{
inline void set (juce::AudioProcessor& p, const char* id, float realValue)
{
    auto* vp = dynamic_cast<VeltraneProcessor*> (&p);
    ASSERT_NE (vp, nullptr);
    auto* param = vp->getParameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}

inline float get (VeltraneProcessor& p, const char* id)
{
    return p.getParameters().getRawParameterValue (id)->load();
}

// Configuring a build tree lays out a plug-in bundle's folders; only building the bundle puts
// its module in (sanitizer trees never do).
inline bool bundleBuilt (const juce::File& bundle)
{
    return ! bundle.findChildFiles (juce::File::findFiles, true, "*.so").isEmpty();
}

inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A bare virtual display has no window manager, so some window properties name atoms that do
// not exist; Xlib's default handler would end the test run on the first such error.
inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

// Points HOME at a fresh folder for one test, so user defaults and presets start from nothing.
class ScopedHome
{
public:
    ScopedHome()
    {
        const char* old = std::getenv ("HOME");
        previous = old != nullptr ? old : "";
        folder = juce::File::createTempFile ("home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    const juce::File& path() const { return folder; }

private:
    juce::String previous;
    juce::File folder;
};
} // namespace testsupport
