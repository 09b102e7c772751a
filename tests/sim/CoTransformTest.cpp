/*
 * Checks that a transform hierarchy keeps world poses correct while nodes are re-parented, moved,
 * turned and deleted. World poses are worked out on demand: a change marks the nodes below it
 * dirty and raises their change stamps, and reading a world value brings the node and its
 * ancestors up to date. The tests therefore mix writes with reads on purpose, because what a write
 * does depends on which nodes were read before it. A counting subclass records the notifications.
 */
#include "sim/CoTransform.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Counts notifications.
class CoCountingTransform final : public CoTransform
{
public:
    // The flags describe just the latest change, while the counter runs on, so a test can tell
    // "nothing happened" from "the same thing happened again".
    void OnTransformChanged(bool moved, bool rotated) override
    {
        ++changes;
        lastMoved = moved;
        lastRotated = rotated;
    }
    int changes = 0;
    bool lastMoved = false;
    bool lastRotated = false;
};

void ExpectNear(const vec3& a, const vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

void ExpectSameRotation(const quat& a, const quat& b)
{
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with one instead of the components.
    EXPECT_NEAR(std::fabs(quat::Dot(a, b)), 1.0f, 1e-4f);
}

TEST(CoTransformTest, ReparentingKeepsTheWorldPose)
{
    CoTransform parent;
    CoTransform other;
    CoTransform child;
    parent.SetWorldTransform(vec3(10, 0, 0), quat::FromAxisAngle(vec3(0, 1, 0), 90.0f));
    other.SetWorldTransform(vec3(0, 5, 0), quat::FromAxisAngle(vec3(1, 0, 0), 30.0f));
    const quat rotation = quat::FromAxisAngle(vec3(0, 0, 1), 45.0f);
    child.SetWorldTransform(vec3(1, 2, 3), rotation);

    // A null local transform means that the world pose stays and a matching local one is worked
    // out.
    child.SetParent(&parent, nullptr);
    ExpectNear(child.GetWorldPosition(), vec3(1, 2, 3));
    ExpectSameRotation(child.GetWorldRotation(), rotation);
    EXPECT_EQ(parent.GetFirstChild(), &child);

    // Moving the parent carries the child.
    parent.SetWorldPosition(vec3(20, 0, 0));
    // The parent goes from x = 10 to x = 20 with its rotation unchanged, so the child moves by the
    // same ten, from 1 to 11.
    ExpectNear(child.GetWorldPosition(), vec3(11, 2, 3));

    child.SetParent(&other, nullptr);
    ExpectNear(child.GetWorldPosition(), vec3(11, 2, 3));
    ExpectSameRotation(child.GetWorldRotation(), rotation);
    // The old parent must drop the child from its list, or later changes to it would still reach
    // the child.
    EXPECT_EQ(parent.GetFirstChild(), nullptr);
    EXPECT_EQ(other.GetFirstChild(), &child);
    child.SetParent(nullptr, nullptr);
}

TEST(CoTransformTest, DeletingAParentLeavesItsChildrenAsRootsInPlace)
{
    // The parent lives on the heap so that it can be deleted while both children still exist.
    CoTransform* parent = new CoTransform;
    CoTransform first;
    CoTransform second;
    parent->SetWorldTransform(vec3(0, 0, -4), quat::FromAxisAngle(vec3(0, 1, 0), 180.0f));
    first.SetParent(parent, nullptr);
    second.SetParent(parent, nullptr);
    const Transform local{vec3(1, 0, 0), quat()};
    first.SetParent(parent, &local); // same parent with a local transform: stored
    const vec3 firstWorld = first.GetWorldPosition();
    const vec3 secondWorld = second.GetWorldPosition();
    // The half turn about Y takes the local (1, 0, 0) to (-1, 0, 0), and the parent's position
    // adds -4 on z.
    ExpectNear(firstWorld, vec3(-1, 0, -4));

    delete parent;
    EXPECT_EQ(first.GetParent(), nullptr);
    EXPECT_EQ(second.GetParent(), nullptr);
    ExpectNear(first.GetWorldPosition(), firstWorld);
    ExpectNear(second.GetWorldPosition(), secondWorld);
    // A root has no parent to be relative to, so its local position has become its world position.
    ExpectNear(first.GetLocalPosition(), firstWorld);
}

TEST(CoTransformTest, SettingTheSameRotationChangesNothing)
{
    CoCountingTransform node;
    const quat rotation = quat::FromAxisAngle(vec3(0, 1, 0), 30.0f);
    node.SetLocalRotation(rotation);
    EXPECT_EQ(node.changes, 1);
    EXPECT_TRUE(node.lastRotated && !node.lastMoved);
    const u64 stamp = node.GetChangeStamp();
    // Writing back the value just read must neither notify nor raise the stamp, so code that
    // watches the stamp sees no change.
    node.SetLocalRotation(node.GetLocalRotation());
    EXPECT_EQ(node.changes, 1);
    EXPECT_EQ(node.GetChangeStamp(), stamp);

    // The current parent without a local transform: nothing either.
    node.SetParent(nullptr, nullptr);
    EXPECT_EQ(node.changes, 1);
    EXPECT_EQ(node.GetChangeStamp(), stamp);
    ExpectNear(CoTransform().GetForward(), vec3(0, 0, -1));
}

TEST(CoTransformTest, WorldZAxisFollowsAParentTurnedAfterTheChildWasRead)
{
    ExpectNear(CoTransform().GetWorldZAxis(), vec3(0, 0, 1));
    CoTransform parent;
    CoTransform child;
    child.SetParent(&parent, nullptr);
    child.SetLocalRotation(quat::FromAxisAngle(vec3(1, 0, 0), 90.0f));
    // This read brings the child up to date, so the next read is right only if the parent's turn
    // marks the child again.
    const vec3 before = child.GetWorldZAxis();
    ExpectNear(before, quat::Rotate(quat::FromAxisAngle(vec3(1, 0, 0), 90.0f), vec3(0, 0, 1)));
    parent.SetLocalRotation(quat::FromAxisAngle(vec3(0, 1, 0), 90.0f)); // leaves the child stale
    ExpectNear(child.GetWorldZAxis(), quat::Rotate(parent.GetWorldRotation(), before));
    // Forward is the negative Z axis, and that relation has to hold after the parent's turn as
    // well.
    ExpectNear(child.GetWorldZAxis(), -child.GetForward());
    child.SetParent(nullptr, nullptr);
}

TEST(CoTransformTest, ChangeStampsMoveAlongTheSubtree)
{
    CoTransform root;
    CoTransform child;
    CoTransform grandchild;
    child.SetParent(&root, nullptr);
    grandchild.SetParent(&child, nullptr);
    // Reading the lowest node resolves its ancestors on the way, so one read cleans the whole
    // chain.
    grandchild.GetWorldPosition(); // everything clean
    EXPECT_FALSE(root.IsDirty() || child.IsDirty() || grandchild.IsDirty());

    const u64 rootStamp = root.GetChangeStamp();
    const u64 childStamp = child.GetChangeStamp();
    const u64 grandStamp = grandchild.GetChangeStamp();
    root.SetLocalPosition(vec3(1, 0, 0));
    // The moved node goes up twice, while the nodes below it are only marked and go up once.
    EXPECT_EQ(root.GetChangeStamp(), rootStamp + 2); // marked and changed
    EXPECT_EQ(child.GetChangeStamp(), childStamp + 1);
    EXPECT_EQ(grandchild.GetChangeStamp(), grandStamp + 1);
    EXPECT_TRUE(grandchild.IsDirty());

    // A dirty child is visited but not descended into.
    ExpectNear(grandchild.GetWorldPosition(), vec3(1, 0, 0));
    child.SetLocalPosition(vec3(0, 1, 0));
    // The child and grandchild stay dirty from the line above, which sets up the early stop tested
    // next.
    root.GetWorldPosition(); // cleans the root only
    const u64 childBefore = child.GetChangeStamp();
    const u64 grandBefore = grandchild.GetChangeStamp();
    root.SetLocalPosition(vec3(2, 0, 0));
    EXPECT_EQ(child.GetChangeStamp(), childBefore + 1);
    // The walk stops at the dirty child. Nothing is lost, because the nodes below a dirty node are
    // dirty already.
    EXPECT_EQ(grandchild.GetChangeStamp(), grandBefore);
    // The sum of the chain: (2, 0, 0) from the root and (0, 1, 0) from the child. The grandchild
    // adds nothing.
    ExpectNear(grandchild.GetWorldPosition(), vec3(2, 1, 0));
    EXPECT_FALSE(child.IsDirty());

    Array<CoTransform*> descendants;
    root.GetDescendants(descendants);
    // The node itself is not in the list, and a parent comes before its own children.
    ASSERT_EQ(descendants.Count(), 2u);
    EXPECT_EQ(descendants[0], &child);
    EXPECT_EQ(descendants[1], &grandchild);
    grandchild.SetParent(nullptr, nullptr);
    child.SetParent(nullptr, nullptr);
}

TEST(CoTransformTest, ANodeCannotHangBelowItselfOrItsDescendants)
{
    CoTransform root;
    CoTransform child;
    CoTransform grandchild;
    child.SetParent(&root, nullptr);
    grandchild.SetParent(&child, nullptr);
    // Covers the node itself, a direct child and a deeper descendant. Accepting one of them would
    // close a loop, and a walk up or down the tree would never end.
    for (CoTransform* below : {&root, &child, &grandchild})
    {
        root.SetParent(below, nullptr);
        EXPECT_EQ(root.GetParent(), nullptr);
    }
    Array<CoTransform*> descendants;
    root.GetDescendants(descendants);
    // The refused calls must leave the existing links as they were.
    EXPECT_EQ(descendants.Count(), 2u);
    grandchild.SetParent(nullptr, nullptr);
    child.SetParent(nullptr, nullptr);
}

TEST(CoTransformTest, MoveByRotatesInTheNodesOwnFrame)
{
    CoCountingTransform node;
    node.SetLocalRotation(quat::FromAxisAngle(vec3(0, 1, 0), 90.0f));
    node.MoveBy(vec3(0, 0, -1), quat(), CoTransform::kMoveOnly);
    // The node starts at the origin, so its new position is just the offset turned by its own 90
    // degrees.
    ExpectNear(node.GetLocalPosition(), quat::Rotate(node.GetLocalRotation(), vec3(0, 0, -1)));
    EXPECT_TRUE(node.lastMoved && !node.lastRotated);
    const int changes = node.changes;
    // With neither flag set the offset is ignored, and no notification is sent.
    node.MoveBy(vec3(1, 1, 1), quat(), 0);
    EXPECT_EQ(node.changes, changes);
    node.MoveBy(vec3(), quat::FromAxisAngle(vec3(0, 1, 0), 90.0f), CoTransform::kMoveAndRotate);
    // The turn is added to the one already there: 90 + 90 = 180 degrees.
    ExpectSameRotation(node.GetLocalRotation(), quat::FromAxisAngle(vec3(0, 1, 0), 180.0f));
}

// A child's world rotation is the composition's bits (the product renormalised the fast way), which
// peers in lock-step reproduce exactly; a full normalisation rounds differently.
TEST(CoTransformTest, AChildsWorldRotationIsTheCompositionsBits)
{
    CoTransform parent;
    CoTransform child;
    // Both axes have unit length (0.36 + 0.64 and 0.0784 + 0.9216), so the differences below come
    // from rounding and not from the input.
    const quat turn = quat::FromAxisAngle(vec3(0.6f, 0.8f, 0.0f), 37.0f);
    const quat tilt = quat::FromAxisAngle(vec3(0.0f, 0.28f, 0.96f), 127.0f);
    parent.SetWorldTransform(vec3(4, 0, -2), turn);
    child.SetParent(&parent, nullptr);
    child.SetLocalTransform(vec3(1, 2, 3), tilt);
    quat full = turn * tilt;
    quat::Normalize(full);
    const Transform composed = Transform::Multiply(parent.GetWorldTransform(), child.GetLocalTransform());
    // If both ways gave equal bits here, the last check could not show which one the transform
    // uses.
    ASSERT_NE(std::memcmp(&full, &composed.rotation, sizeof(quat)), 0) << "the case tells the two apart";
    const quat world = child.GetWorldRotation();
    // Bytes are compared because a tolerance would accept either result.
    EXPECT_EQ(std::memcmp(&world, &composed.rotation, sizeof(quat)), 0);
    child.SetParent(nullptr, nullptr);
}
} // namespace
