/* Stands in for a D-Bus client library that lacks the functions the now-playing library needs. */
int cvnpFakeDBusMarker(void);

int cvnpFakeDBusMarker(void)
{
    return 0;
}
