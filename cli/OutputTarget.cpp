/*
 * Decides whether a path may be written, then delivers the finished contents to it by a rename
 * within one folder. check() fills the target with the resolved destination, the permissions and
 * whether a file is being replaced. createTemporary() and commit() rely on those fields, so a
 * successful check() comes first, then createTemporary(), writing the contents, and commit().
 * Errors travel as strings, where an empty one means success. Until commit() succeeds, the
 * destructor still owns the temporary file and deletes it.
 */
#include "cli/OutputTarget.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String describeKind (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISCHR (mode))
        return "a character device";
    if (S_ISBLK (mode))
        return "a block device";
    if (S_ISFIFO (mode))
        return "a named pipe";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

// Reads errno as it stands, so call it before another system call can change the value.
juce::String systemError() { return juce::String (std::strerror (errno)); }

// The finished file is moved in beside `file`, so its folder must take new names.
juce::String folderError (const juce::File& file, const juce::String& what)
{
    const auto folder = file.getParentDirectory().getFullPathName();
    // Adding a name to a folder takes both write and search permission on it.
    if (access (folder.toRawUTF8(), W_OK | X_OK) != 0)
        return "the folder of " + what + " takes no new file: " + folder + " (" + systemError() + ")";
    return {};
}

// What a new file gets: read and write for everyone the umask leaves them to.
mode_t newFileMode()
{
    // The umask can only be read by setting it, so it is zero for a moment and then put back. A
    // mask of 022 gives 0666 & ~022 = 0644.
    const mode_t mask = umask (0);
    umask (mask);
    return static_cast<mode_t> (0666 & ~mask);
}
} // namespace

OutputTarget::~OutputTarget()
{
    if (temporary != juce::File())
        temporary.deleteFile();
}

juce::String OutputTarget::check (const juce::File& path, const juce::String& what, bool overwrite, OutputTarget& target)
{
    target.what = what;
    target.file = path;
    target.replaces = false;
    const auto name = path.getFullPathName();

    struct stat st
    {};
    // lstat looks at a link itself rather than its target, so a link to nothing counts as an
    // existing name and is not taken for a new file.
    if (lstat (name.toRawUTF8(), &st) != 0)
    {
        if (errno == ENAMETOOLONG)
            return what + " has a name too long for the file system: " + name;
        // ENOENT also comes back when the parent folder is missing, which is why the folder is
        // tested next.
        if (errno != ENOENT)
            return "cannot check " + what + " (" + name + "): " + systemError();
        char folder[PATH_MAX];
        if (! path.getParentDirectory().isDirectory() || realpath (path.getParentDirectory().getFullPathName().toRawUTF8(), folder) == nullptr)
            return "the folder of " + what + " does not exist: " + path.getParentDirectory().getFullPathName();
        // Spelt without links, so that two spellings of one new file are seen to be one.
        target.file = juce::File (juce::String::fromUTF8 (folder)).getChildFile (path.getFileName());
        target.mode = newFileMode();
        return folderError (target.file, what);
    }

    juce::String shown = name;
    if (S_ISLNK (st.st_mode))
    {
        char resolved[PATH_MAX];
        // A successful stat overwrites st, so the checks below judge the file the link leads to,
        // not the link.
        if (realpath (name.toRawUTF8(), resolved) == nullptr || stat (resolved, &st) != 0)
            return errno == ENOENT ? what + " is a symbolic link to nothing: " + name + " (not replaced)"
                                   : "cannot follow the link " + what + " (" + name + "): " + systemError();
        target.file = juce::File (juce::String::fromUTF8 (resolved));
        shown = name + " (a link to " + target.file.getFullPathName() + ")";
    }

    // Tested before `overwrite`, so allowing replacement never lets a folder or device through.
    if (! S_ISREG (st.st_mode))
        return what + " is " + describeKind (st.st_mode) + ", not a file the tool may write: " + shown;
    if (! overwrite)
        return what + " already exists: " + shown + "; add --overwrite to replace it";
    // A rename needs rights on the folder only and would replace a read-only file, so the file's
    // own write permission has to be asked for here.
    if (access (target.file.getFullPathName().toRawUTF8(), W_OK) != 0)
        return what + " is write-protected: " + shown + " (not replaced)";
    target.replaces = true;
    target.mode = static_cast<mode_t> (st.st_mode & 0777); // the file's permissions, not its special bits
    return folderError (target.file, what);
}

juce::File OutputTarget::createTemporary (const juce::String& suffix, juce::String& error)
{
    // A short name of its own: the destination's name may already be as long as a name can be.
    auto pattern = file.getParentDirectory().getChildFile (".veltrane-XXXXXX.part" + suffix).getFullPathName().toStdString();
    // mkstemps takes the length in bytes of what follows the XXXXXX: five for ".part" plus the
    // suffix, so ".wav" gives 9.
    const int fd = mkstemps (pattern.data(), static_cast<int> (suffix.getNumBytesAsUTF8()) + 5);
    if (fd < 0)
    {
        error = "cannot write " + what + " in " + file.getParentDirectory().getFullPathName() + ": " + systemError();
        return {};
    }
    close (fd);
    temporary = juce::File (juce::String::fromUTF8 (pattern.c_str()));
    return temporary;
}

juce::String OutputTarget::commit()
{
    const auto from = temporary.getFullPathName();
    const auto to = file.getFullPathName();
    // mkstemps creates the file readable and writable by its owner alone. Setting the mode before
    // the move means the destination never shows up with those narrower permissions.
    if (chmod (from.toRawUTF8(), mode) != 0)
        return "cannot set the permissions of " + what + " (" + to + "): " + systemError();

    int moved = -1;
    if (replaces)
        moved = rename (from.toRawUTF8(), to.toRawUTF8());
    else
    {
        moved = renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS))
        {
            // A file system without the no-replace rename: a hard link refuses an existing name too.
            moved = link (from.toRawUTF8(), to.toRawUTF8());
            if (moved == 0)
                unlink (from.toRawUTF8());
        }
    }
    if (moved != 0)
    {
        if (errno == EEXIST)
            return what + " appeared while the tool was working: " + to + " (not replaced)";
        return "cannot put " + what + " in place (" + to + "): " + systemError();
    }
    // Forgetting the name leaves the destructor nothing to delete. The error returns above keep
    // it, so a failed commit is still cleaned up.
    temporary = juce::File();
    return {};
}
