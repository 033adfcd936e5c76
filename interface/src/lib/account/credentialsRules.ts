// The sign-in form's rules: the user-name pattern and the password-strength score.

export const USERNAME_PATTERN = /^[a-zA-Z0-9_-]{3,32}$/;
export const MIN_PASSWORD_LENGTH = 8;

export function isValidUsername(name: string): boolean {
  return USERNAME_PATTERN.test(name);
}

export interface PasswordStrength {
  score: 0 | 1 | 2 | 3;
  label: "Too short" | "Weak" | "Fair" | "Strong";
}

/** Fewer than 8 characters: "Too short"; else a point each for length 12+, mixed case, a digit, a symbol. */
export function passwordStrength(password: string): PasswordStrength {
  if (password.length < MIN_PASSWORD_LENGTH) return { score: 0, label: "Too short" };
  let points = 0;
  if (password.length >= 12) points++;
  if (/[a-z]/.test(password) && /[A-Z]/.test(password)) points++;
  if (/[0-9]/.test(password)) points++;
  if (/[^a-zA-Z0-9]/.test(password)) points++;
  if (points >= 3) return { score: 3, label: "Strong" };
  if (points === 2) return { score: 2, label: "Fair" };
  return { score: 1, label: "Weak" };
}
