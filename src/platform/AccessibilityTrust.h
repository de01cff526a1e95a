#pragma once

namespace corvelle
{

/// Whether this process may take keys from other applications, which the global shortcuts need.
/// On Linux any X server allows it (key grabs); Wayland and the offscreen platform never do.
class AccessibilityTrust
{
public:
    virtual ~AccessibilityTrust();

    /// Asks without prompting the user; cheap enough to poll. There is nothing to request: the
    /// desktop either offers other applications' keys or it does not.
    virtual bool isTrusted() = 0;

    /// The trust check the application uses: the system one unless a test set another.
    static AccessibilityTrust& shared();
    /// Replaces the shared check (not owned); null restores the system one. GUI thread only.
    static void setShared(AccessibilityTrust* trust);
};

/// The system's answer: Qt runs on an X11 connection.
class X11AccessibilityTrust final : public AccessibilityTrust
{
public:
    bool isTrusted() override;
};

/// A trust check for tests, set by hand.
class ManualAccessibilityTrust final : public AccessibilityTrust
{
public:
    explicit ManualAccessibilityTrust(bool trusted = false)
        : m_trusted(trusted)
    {
    }
    bool isTrusted() override
    {
        return m_trusted;
    }
    void setTrusted(bool trusted)
    {
        m_trusted = trusted;
    }

private:
    bool m_trusted;
};

} // namespace corvelle
