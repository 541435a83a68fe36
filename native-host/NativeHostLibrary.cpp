// Anchor of the host's type library, so it links while the folder fills up.
namespace orvane {
int nativeHostLibraryAnchor()
{
    return 0;
}
} // namespace orvane
