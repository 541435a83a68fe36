#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane::testing {

// Makes `folder` read-only (0500) for this thread while the scope lives, then gives it 0700 again. A test run as
// root would write through the mode bits, so this thread also drops its right to override file permissions
// (capabilities are per thread on Linux) and takes it back at the end. Writes from other threads are not covered.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder)
        : m_folder(std::move(folder))
    {
        m_ok = ::chmod(QFile::encodeName(m_folder).constData(), 0500) == 0;
        if (m_ok && ::geteuid() == 0)
            m_ok = setOverride(false);
    }
    ~ReadOnlyFolder() { makeWritable(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether the folder is read-only for this thread now.
    bool ok() const { return m_ok; }

    // Ends the read-only stretch early.
    void makeWritable()
    {
        if (m_done)
            return;
        m_done = true;
        if (::geteuid() == 0)
            setOverride(true);
        ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    }

private:
    static bool setOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (on)
            data[0].effective |= bits & data[0].permitted;
        else
            data[0].effective &= ~bits;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    QString m_folder;
    bool m_ok = false;
    bool m_done = false;
};

} // namespace orvane::testing
