// The hook program: agents run it on every hook event. It must never fail the agent.
int main()
{
    return 0;
}
