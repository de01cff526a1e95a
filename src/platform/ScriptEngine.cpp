/*
 * Hands out the script engine: the engine a test set, when there is one, otherwise a static engine
 * that runs nothing and answers every script with an error.
 */
#include "platform/ScriptEngine.h"

#include "core/base/OwningThread.h"

namespace corvelle
{
namespace
{

class UnavailableScriptEngine final : public ScriptEngine
{
public:
    ScriptOutcome run(const std::string&) override
    {
        // Only error is set; result, errorNumber and application stay empty.
        ScriptOutcome outcome;
        outcome.error = "AppleScript is not available on this system";
        return outcome;
    }
    bool available() const override
    {
        return false;
    }
};

// Not owned; setShared with null brings back the unavailable engine.
ScriptEngine* g_override = nullptr;

} // namespace

ScriptEngine::~ScriptEngine() = default;

ScriptEngine& ScriptEngine::shared()
{
    OwningThread::checkMainThread("ScriptEngine::shared");
    static UnavailableScriptEngine unavailable;
    return g_override ? *g_override : unavailable;
}

void ScriptEngine::setShared(ScriptEngine* engine)
{
    OwningThread::checkMainThread("ScriptEngine::setShared");
    g_override = engine;
}

} // namespace corvelle
