// What the stage's two WebGL canvases share: linking a program and the full-screen triangle.

type Gl = WebGLRenderingContext | WebGL2RenderingContext;

/** The linked program with "aPos" at attribute 0, or null when a shader does not compile. */
export function linkProgram(gl: Gl, vertexSource: string, fragmentSource: string): WebGLProgram | null {
  const shader = (type: number, source: string) => {
    const s = gl.createShader(type);
    if (!s) return null;
    gl.shaderSource(s, source);
    gl.compileShader(s);
    return gl.getShaderParameter(s, gl.COMPILE_STATUS) ? s : null;
  };
  const vertex = shader(gl.VERTEX_SHADER, vertexSource);
  const fragment = shader(gl.FRAGMENT_SHADER, fragmentSource);
  const program = gl.createProgram();
  if (!vertex || !fragment || !program) return null;
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.bindAttribLocation(program, 0, "aPos");
  gl.linkProgram(program);
  return gl.getProgramParameter(program, gl.LINK_STATUS) ? program : null;
}

/** A buffer with one triangle that covers the whole view. */
export function fullScreenTriangle(gl: Gl): WebGLBuffer | null {
  const buffer = gl.createBuffer();
  if (!buffer) return null;
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  return buffer;
}

const SOFTWARE_RENDERERS = /llvmpipe|softpipe|swiftshader|swrast|software/i;

/** Whether the renderer's name says WebGL runs on the processor (no graphics card). */
export function softwareRenderer(name: string): boolean {
  return SOFTWARE_RENDERERS.test(name);
}

/** The context's renderer name, unmasked where the browser allows it. */
export function rendererName(gl: Gl): string {
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  const name: unknown = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
  return typeof name === "string" ? name : "";
}
