#pragma once
// The application's scenes and the subsystems start-up hands over to:
// sign-in, and the chat window as the chat scene. The program plugs them in
// once before start-up; tests that walk the whole road use the same wiring.
void wire_application();
