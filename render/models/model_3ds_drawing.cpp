/*
 * Prepares one texture per material at construction, then draws the model's objects group by group
 * through the fixed-function matrix stack. mTextures and mMapLoaded grow together, so a material
 * index selects the same entry in both. Draw works inside the matrix the caller pushed and nests a
 * further push for the object transform of each group.
 */
#include "render/models/model_3ds_drawing.h"

#include "render/context/gl.h"

cModel3DSDrawing::cModel3DSDrawing(const Model_3DS& model) : mModel(model) {
  for (const Model_3DS::Material& m : model.Materials()) {
    auto texture = std::make_unique<GLTexture>();
    if (!m.textureFile.empty()) texture->Load(m.textureFile.c_str());
    // A texture name of 0, after Load or with no file named, selects the colour fill; the entry is
    // added either way, so indices stay aligned with the materials.
    const bool loaded = texture->Name() != 0;
    if (!loaded) texture->MakeSolidColour(m.r, m.g, m.b);
    mMapLoaded.push_back(loaded);
    mTextures.push_back(std::move(texture));
  }
}

bool cModel3DSDrawing::MapLoaded(int material) const {
  return material >= 0 && material < static_cast<int>(mMapLoaded.size()) && mMapLoaded[material];
}

void cModel3DSDrawing::Draw() const {
  // The caller's push is matched whether or not the model shows, so the matrix stack
  // does not grow by one level per hidden frame.
  if (!mModel.visible) {
    glPopMatrix();
    return;
  }
  glTranslatef(mModel.posX, mModel.posY, mModel.posZ);
  // OpenGL applies the last call first: vertices are scaled, turned about z, y, then x, and moved
  // last. The objects below turn about x first.
  glRotatef(mModel.rotX, 1, 0, 0);
  glRotatef(mModel.rotY, 0, 1, 0);
  glRotatef(mModel.rotZ, 0, 0, 1);
  glScalef(mModel.scale, mModel.scale, mModel.scale);

  for (const Model_3DS::Object& o : mModel.Objects()) {
    if (o.vertices.empty()) continue;
    if (o.textured) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (mModel.lit) glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, o.texCoords.data());
    glNormalPointer(GL_FLOAT, 0, o.normals.data());
    glVertexPointer(3, GL_FLOAT, 0, o.vertices.data());
    for (const Model_3DS::MaterialGroup& g : o.groups) {
      if (g.indices.empty()) continue;
      if (g.materialIndex >= 0 && g.materialIndex < static_cast<int>(mTextures.size())) {
        mTextures[g.materialIndex]->Bind();
      } else {
        glDisable(GL_TEXTURE_2D);
      }
      // Pushed per group so that an object's transform does not add up over its groups or reach
      // the next object.
      glPushMatrix();
      glTranslatef(o.posX, o.posY, o.posZ);
      glRotatef(o.rotZ, 0, 0, 1);
      glRotatef(o.rotY, 0, 1, 0);
      glRotatef(o.rotX, 1, 0, 0);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.indices.size()), GL_UNSIGNED_SHORT, g.indices.data());
      glPopMatrix();
    }
    // The arrays point into the model: leave no pointer enabled for later drawing.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    if (mModel.showNormals) {
      glDisable(GL_TEXTURE_2D);
      glColor3f(0, 0, 1);
      glBegin(GL_LINES);
      for (size_t i = 0; i + 2 < o.vertices.size(); i += 3) {
        const float* v = &o.vertices[i];
        const float* n = &o.normals[i];
        glVertex3f(v[0], v[1], v[2]);
        glVertex3f(v[0] + n[0], v[1] + n[1], v[2] + n[2]);
      }
      glEnd();
      // Blue would otherwise carry over to whatever is drawn next.
      glColor3f(1, 1, 1);
    }
  }
  glPopMatrix();
}
