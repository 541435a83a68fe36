// Anchor of the application library, so it links while subsystem folders are still empty.
namespace orvane {
int appLibraryAnchor()
{
    return 0;
}
} // namespace orvane
