/*
 * Test sound output that logs each requested path, then returns a RecordedSound only for an
 * existing, non-empty regular file that refuse lets through; each play appends its file and volume
 * to the output's plays.
 */
#include "platform/RecordingSoundOutput.h"

#include <system_error>

namespace corvelle
{
namespace
{

class RecordedSound final : public SoundOutput::Sound
{
public:
    RecordedSound(RecordingSoundOutput& output, std::filesystem::path file)
        : m_output(output)
        , m_file(std::move(file))
    {
    }
    void play(double volume, SoundOutput::Failed failed) override
    {
        m_output.plays.push_back({m_file, volume});
        if (m_output.failPlays && failed)
            failed(*m_output.failPlays);
    }

private:
    // Held by reference, so a recorded sound must not outlive the output that loaded it.
    RecordingSoundOutput& m_output;
    std::filesystem::path m_file;
};

} // namespace

std::shared_ptr<SoundOutput::Sound> RecordingSoundOutput::load(const std::filesystem::path& file)
{
    loads.push_back(file);
    std::error_code error;
    // A failing file_size returns its error value rather than zero, so the trailing check on error
    // catches that case.
    if (!std::filesystem::is_regular_file(file, error) || std::filesystem::file_size(file, error) == 0 || error)
        return nullptr;
    if (refuse && refuse(file))
        return nullptr;
    return std::make_shared<RecordedSound>(*this, file);
}

} // namespace corvelle
