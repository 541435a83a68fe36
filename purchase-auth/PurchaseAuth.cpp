// Anchor of the purchase-authorization library, so it links while its folders fill up.
namespace orvane {
int purchaseAuthAnchor()
{
    return 0;
}
} // namespace orvane
