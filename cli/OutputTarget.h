#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// A file the tool is asked to write, checked before any work is done and put in place in one
// step at the end, so that a refused or failed run leaves every file as it was.
//
// A path may name a new file in an existing folder, or, when replacing is allowed, an existing
// regular file the user may write. A symbolic link stands for the file it names: that file is
// checked by the same rules and written, and the link itself stays as it is. Anything else (a
// folder, a device, a pipe, a socket, a link to nothing) is refused, replacing allowed or not.
class OutputTarget
{
public:
    OutputTarget() = default;
    OutputTarget (const OutputTarget&) = delete;
    OutputTarget& operator= (const OutputTarget&) = delete;
    ~OutputTarget(); // removes a temporary file that was never committed

    // Fills `target` when `path` may be written; otherwise returns why not. `what` names the
    // path in messages ("OUT", "--save-preset", ...); `overwrite` allows replacing a file.
    static juce::String check (const juce::File& path, const juce::String& what, bool overwrite, OutputTarget& target);

    // The file that will be written: the path itself, or the file its link names.
    const juce::File& destination() const noexcept { return file; }

    // A new empty file beside the destination, ending in `suffix`, to write the contents to;
    // a null File when the folder takes no new file (`error` says why).
    juce::File createTemporary (const juce::String& suffix, juce::String& error);

    // Moves the temporary file into place; an error when it could not be done. Without
    // replacing allowed, a file that appeared at the destination meanwhile is not replaced.
    juce::String commit();

private:
    juce::String what;
    juce::File file, temporary;
    bool replaces = false; // an existing file is replaced
    mode_t mode = 0;       // the permissions the written file gets
};
