#pragma once

#include "common/src/types/mat4.h"
#include "common/src/types/quat.h"
#include "common/src/types/vec3.h"

// The small geometry of the stage view. Matrices are the shared row-major Mat4 with row
// vectors ([x, y, z, 1] x M); cameras use the left-handed conventions of the stage
// engine: view space looks along +z, x right, y up, and projections map depth to 0..1
// (the shaders move that onto OpenGL's -1..1). Planes are (a, b, c, d) with a x + b y +
// c z + d = 0. Degenerate input gives non-finite values, as everywhere in the maths.

// out = in / |in|; returns |in|.
float Vec3Normalize(Vec3& out, const Vec3& in);
// The point p0 + t (p1 - p0) on the plane, t = -(d + n . p0) / (n . (p1 - p0)).
void IntersectLinePlane(Vec3& out, const float plane[4], const Vec3& p0, const Vec3& p1);
// out = linePoint + direction (direction . (point - linePoint)); direction is unit.
void ProjectPointOnLine(const Vec3& point, Vec3& out, const Vec3& linePoint, const Vec3& direction);
void MatrixRotationX(Mat4& out, float angle);
void MatrixRotationY(Mat4& out, float angle);
void MatrixRotationZ(Mat4& out, float angle);
// Inverse of an affine matrix: the 3 x 3 block by its adjugate over its determinant.
void MatrixInverseAffine(Mat4& out, const Mat4& in);
void MatrixPerspectiveFovLH(Mat4& out, float fovY, float aspect, float zNear, float zFar);
void MatrixLookAtLH(Mat4& out, const Vec3& eye, const Vec3& target, const Vec3& up);
// Newell's normal over the three points, normalised; d = -(normal . centroid).
void PlaneFromThreePoints(float out[4], const Vec3& p0, const Vec3& p1, const Vec3& p2);
void Vec3Transform(Vec3& out, const Vec3& in, const Mat4& m);   // [in, 1] x m
void Vec3TransformInPlace(Vec3& v, const Mat4& m);
void MultiplyMatrixInPlace(Mat4& a, const Mat4& b);               // a = a x b

// True when the ray meets the triangle (edges and vertices count as hits); out is the
// point where the ray's line meets the triangle's plane.
bool IntersectRayTriangle(Vec3& out, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& origin,
                          const Vec3& direction);
float DistanceToLineSquared(const Vec3& point, const Vec3& linePoint, const Vec3& unitDirection);

// Quaternions (x, y, z, w): out = b (x) a, the rotation a followed by b (Quat::Multiply).
void QuaternionMultiply(Quat& out, const Quat& a, const Quat& b);
void QuaternionMultiplyInPlace(Quat& q, const Quat& b);           // q = b (x) q
void QuaternionRotationAxis(Quat& out, const Vec3& axis, float angle);
