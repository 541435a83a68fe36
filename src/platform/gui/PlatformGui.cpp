// Anchor of the desktop layers' library, so it links while it has no other file.
namespace orvane {
int platformGuiAnchor()
{
    return 0;
}
} // namespace orvane
