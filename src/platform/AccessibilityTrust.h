#pragma once

namespace corvelle
{

/// Whether this process may observe keys typed into other applications, which the global
/// shortcuts need. On Linux that works where an X server offers the RECORD extension; Wayland
/// and the offscreen platform never allow it.
class AccessibilityTrust
{
public:
    virtual ~AccessibilityTrust();

    /// Asks without prompting the user; cheap enough to poll.
    virtual bool isTrusted() = 0;
    /// The user asked to grant the permission. Linux has no settings page for it, so the system
    /// one only logs what would be needed.
    virtual void requestTrust() = 0;

    /// The trust check the application uses: the system one unless a test set another.
    static AccessibilityTrust& shared();
    /// Replaces the shared check (not owned); null restores the system one. GUI thread only.
    static void setShared(AccessibilityTrust* trust);
};

/// The system's answer: Qt's X11 connection offers the RECORD extension.
class X11AccessibilityTrust final : public AccessibilityTrust
{
public:
    bool isTrusted() override;
    void requestTrust() override;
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
    void requestTrust() override
    {
        ++m_requests;
    }
    void setTrusted(bool trusted)
    {
        m_trusted = trusted;
    }
    int requests() const
    {
        return m_requests;
    }

private:
    bool m_trusted;
    int m_requests = 0;
};

} // namespace corvelle
